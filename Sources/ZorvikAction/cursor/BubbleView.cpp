// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/BubbleView.h"

#include "ZorvikAction/cursor/BubbleLayout.h"
#include "ZorvikAction/cursor/OrbView.h"
#include "ZorvikAction/cursor/OverlaySurface.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace {

// Far more characters than a screen-wide pill can show.
constexpr qsizetype measuredLength = 1024;

// The last `count` code units of `text` or a little fewer, starting on a character boundary.
QString tail(QStringView text, qsizetype count)
{
    if (text.size() <= count)
        return text.toString();
    const QString piece = text.right(count).toString();
    // The cut counts code units and may fall inside a character, so the piece can begin with a
    // fragment.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, piece);
    // Skips the first cluster, whole or not, since the piece alone cannot tell which it is.
    characters.toNextBoundary();
    const qsizetype start = std::max<qsizetype>(characters.position(), 0);
    return piece.mid(start);
}

} // namespace

BubbleView::BubbleView()
{
    OverlaySurface::makeOverlay(*this);
    resize(10, 10);
}

QFont BubbleView::font()
{
    // measure() and paintEvent() must both use this font, or the pill would not match the text
    // drawn in it.
    QFont font = QGuiApplication::font();
    font.setPixelSize(11);
    font.setWeight(QFont::Medium);
    return font;
}

QSizeF BubbleView::measure(const QString& text)
{
    const QFontMetricsF metrics(font());
    const QSizeF size = metrics.size(Qt::TextSingleLine, text.left(measuredLength));
    // Rounded up so that the text box is not a fraction too narrow, which would make paintEvent()
    // elide the text: 40.3 becomes 41.
    return {std::ceil(size.width()), std::ceil(size.height())};
}

void BubbleView::setText(QStringView revealed)
{
    QString text = tail(revealed, measuredLength);
    if (text == shown)
        return;
    shown = std::move(text);
    update();
}

void BubbleView::setScale(qreal value)
{
    // A spring settling by less than a pixel's worth of size changes nothing on screen.
    popScale = value;
    // Compares with the scale last painted, not the one last set, so that many tiny changes add up
    // and do get painted. In a window 158 wide, a change of 0.001 moves 0.158 and repaints.
    if (std::abs(value - paintedScale) * width() > 0.05)
        update();
}

void BubbleView::paintEvent(QPaintEvent*)
{
    paintedScale = popScale;
    QPainter painter(this);
    if (!painter.isActive())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Source mode overwrites the old frame with transparency; the normal mode would blend a
    // transparent fill and leave the old pixels.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QRectF pill = BubbleLayout::pill(size());
    if (pill.isEmpty())
        return;

    // The glass rectangle is already scaled, so it is drawn before the painter's own scaling,
    // which would otherwise shrink it twice.
    if (const auto glass = BubbleLayout::glass(size(), popScale)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0.10f, 0.09f, 0.08f, float(0.55 * glass->alpha)));
        painter.drawRoundedRect(glass->rect, glass->radius, glass->radius);
    }

    painter.save();
    const QPointF middle = pill.center();
    // Moving the origin to the middle and back makes the pill scale about its centre: at 0.5 an
    // edge 59 away lands 29.5 away.
    painter.translate(middle);
    painter.scale(popScale, popScale);
    painter.translate(-middle);

    QPainterPath shape;
    shape.addRoundedRect(pill, 8, 8);
    // The glow is wider and brighter while the bubble is still small. Its reach is on screen, so it is
    // measured outside the pop-in's scaling.
    const double k = popScale > 1 ? 0 : std::max(0.0, 1 - popScale);
    QColor glow = OrbView::amber;
    glow.setAlphaF(std::min(0.5 + k, 1.0));
    // At a scale of 0.5, k is 0.5 and the reach 14, passed as 28 so that the scaling brings it
    // back to 14. At full size it is 6.
    OverlaySurface::paintGlow(painter, shape, (6 + 16 * k) / std::max(popScale, 0.01), glow);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0.075f, 0.065f, 0.05f, 0.42f));
    painter.drawPath(shape);
    QColor rim = OrbView::amber;
    rim.setAlphaF(0.75);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(rim, 1));
    painter.drawPath(shape);

    const QFont textFont = font();
    painter.setFont(textFont);
    painter.setPen(OrbView::highlight);
    // Takes the padding off again, so a pill 118 wide gives the text its measured 100; a pill
    // narrower than the padding gives 0.
    const QRectF textBox(pill.left() + BubbleLayout::textLeft, pill.top() + BubbleLayout::textTop,
        std::max<qreal>(pill.width() - BubbleLayout::padWidth, 0), pill.height() - BubbleLayout::padHeight);
    // Elides on the left so that the newest characters stay visible while the caption grows.
    const QString visible = QFontMetricsF(textFont).elidedText(shown, Qt::ElideLeft, textBox.width());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, visible);
    painter.restore();
}
