// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/KeycapChipsView.h"

#include "ZorvikAudio/shortcuts/HotkeyBinding.h"
#include "ZorvikHUD/design/ZorvikDesign.h"

#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <mutex>

namespace {

// Assistive technology reads the row as one line of text, not as a container of anything.
QAccessibleInterface* staticTextFactory(const QString& className, QObject* object)
{
    // Once installed, the factory is asked about objects of other classes too; null leaves those
    // to other factories.
    if (className != QLatin1String(KeycapChipsView::staticMetaObject.className()))
        return nullptr;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget ? new QAccessibleWidget(widget, QAccessible::StaticText) : nullptr;
}

} // namespace

KeycapChipsView::KeycapChipsView(const QStringList& glyphs, QWidget* parent)
    : QWidget(parent)
{
    // The font comes before the glyphs, because setGlyphs measures the chips with it.
    setFont(ZorvikDesign::Typography::monospaced(11, QFont::Medium));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGlyphs(glyphs);
}

// Measures each glyph once and keeps the chip widths, which the row width and painting then share.
// The widths belong to the font in use during this call, so the glyphs must be set again after a
// font change.
void KeycapChipsView::setGlyphs(const QStringList& glyphs)
{
    const QFontMetricsF metrics(font());
    chips.clear();
    QList<double> widths;
    for (const QString& glyph : glyphs) {
        chips.append({glyph, chipWidth(metrics.horizontalAdvance(glyph))});
        widths.append(chips.last().width);
    }
    rowWidth = rowWidthOf(widths);
    // Installed before the name is set: setting it may already ask for (and keep) the view's interface.
    static std::once_flag once;
    // Factories are global to the process, so one installation serves all views, however many are
    // created.
    std::call_once(once, [] { QAccessible::installFactory(staticTextFactory); });
    setAccessibleName(holdTip(glyphs));
    updateGeometry();
    update();
}

QString KeycapChipsView::holdTip() const
{
    return holdTip(glyphs());
}

QString KeycapChipsView::holdTip(const QStringList& glyphs)
{
    // An empty list gets its own sentence, since the pattern below would name no key; "Ctrl" and
    // "Space" give "Hold Ctrl+Space to talk".
    if (glyphs.isEmpty())
        return QStringLiteral("No hold-to-talk shortcut — press Talk in the tray");
    return QStringLiteral("Hold %1 to talk").arg(glyphs.join(u'+'));
}

QStringList KeycapChipsView::defaultGlyphs()
{
    // The parse result is used directly, so holdDefault must remain a value that parse accepts.
    return HotkeyBinding::parse(HotkeyBinding::holdDefault)->keycaps();
}

QStringList KeycapChipsView::glyphs() const
{
    QStringList out;
    for (const Chip& chip : chips)
        out.append(chip.glyph);
    return out;
}

QList<double> KeycapChipsView::chipWidths() const
{
    QList<double> out;
    for (const Chip& chip : chips)
        out.append(chip.width);
    return out;
}

double KeycapChipsView::chipWidth(double glyphWidth)
{
    // Leaves 5 points on each side and at least 20 in all: a glyph of 7.2 gives 18 and so 20,
    // while 12.4 gives 23.
    return std::max(std::ceil(glyphWidth) + 10, 20.0);
}

double KeycapChipsView::rowWidthOf(const QList<double>& chipWidths)
{
    double sum = 0;
    for (double width : chipWidths)
        sum += width;
    // Gaps lie only between chips, so three chips have two. Without the condition, an empty row
    // would come out one gap below zero.
    return chipWidths.size() >= 2 ? sum + gap * double(chipWidths.size() - 1) : sum;
}

QList<QRectF> KeycapChipsView::chipRects(const QList<double>& chipWidths, double viewHeight)
{
    QList<QRectF> rects;
    double x = 0;
    for (double width : chipWidths) {
        // In a view lower than a chip the top is negative, so the chip overflows equally above and
        // below.
        rects.append(QRectF(x, (viewHeight - chipHeight) / 2, width, chipHeight));
        x += width + gap;
    }
    return rects;
}

void KeycapChipsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Built from the chips in their order, so one index serves both lists in the loop.
    const QList<QRectF> rects = chipRects(chipWidths(), height());
    const QFontMetricsF metrics(font());
    for (qsizetype i = 0; i < chips.size(); ++i) {
        const QRectF back = rects[i];
        QPainterPath body;
        // The half-pixel inset puts the rim's 1-wide stroke within the chip's rectangle instead of
        // half outside it.
        body.addRoundedRect(back.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        painter.fillPath(body, ZorvikDesign::Keycap::fill());

        // The gloss covers the top half of the keycap, inside its rounded outline.
        painter.save();
        painter.setClipPath(body);
        QLinearGradient sheen(back.topLeft(), QPointF(back.left(), back.top() + chipHeight / 2));
        sheen.setColorAt(0, ZorvikDesign::Keycap::sheenTop());
        sheen.setColorAt(1, ZorvikDesign::Keycap::sheenBottom());
        painter.fillRect(QRectF(back.left(), back.top(), back.width(), chipHeight / 2), sheen);
        // Ends the clip before the rim is drawn; otherwise the outer half of its stroke would be
        // cut off.
        painter.restore();

        painter.setPen(QPen(ZorvikDesign::Keycap::rim(), 1));
        painter.drawPath(body);

        painter.setPen(ZorvikDesign::Ink::text());
        const double glyphWidth = metrics.horizontalAdvance(chips[i].glyph);
        // Centres the glyph by its exact advance, not the rounded one in the chip's width: 7.2 in
        // a chip of 20 starts 6.4 from the left. The y value is the baseline, one ascent below the
        // top of the centred line.
        const QPointF origin(
            back.left() + (back.width() - glyphWidth) / 2, (height() - metrics.height()) / 2 + metrics.ascent());
        painter.drawText(origin, chips[i].glyph);
    }
}
