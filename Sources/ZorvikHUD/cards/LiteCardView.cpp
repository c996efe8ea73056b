// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/LiteCardView.h"

#include "ZorvikHUD/cards/TickPulse.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDLabel.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/ZorvikDesign.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Cap on the text's width, not the card's: with the 42 points around the text the card reaches at
// most 462.
constexpr double widest = 420;

} // namespace

LiteCardView::LiteCardView(const QString& text, QWidget* parent)
    : CardView(parent)
    , line(new HUDLabel(text, ZorvikDesign::Typography::system(13.5), HUDCardPalette::text(), this))
    , pulse(new QVariantAnimation(this))
{
    // The dot pulses for the card's whole life.
    pulse->setStartValue(0.0);
    pulse->setEndValue(1.0);
    // One loop covers two half periods, a full swing of the pulse, while the phase runs from 0 to
    // 1.
    pulse->setDuration(int(TickPulse::halfPeriodSeconds * 2 * 1000));
    pulse->setLoopCount(-1);
    connect(pulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulsePhase = value.toDouble();
        // Repaints just the left strip holding the dot, which spans x 13 to 21, rather than the
        // whole card on every tick.
        update(QRect(0, 0, 40, height()));
    });
    pulse->start();
}

void LiteCardView::setText(const QString& text)
{
    line->setText(text);
    // New text does not resize the card by itself, so the line is placed again by hand. The
    // handler never reads its event, which is why null works.
    resizeEvent(nullptr);
    updateGeometry();
}

QString LiteCardView::text() const
{
    return line->text();
}

// The 42 is 29 left of the text and 13 right of it. Text of 100 gives 142, text of 500 gives 462,
// and a maximum of 300 overrides the latter.
double LiteCardView::widthFor(double textWidth, double maxWidth)
{
    return std::min(std::min(textWidth, widest) + 42, maxWidth);
}

double LiteCardView::desiredWidth(double maxWidth) const
{
    return widthFor(std::ceil(line->naturalSize().width()), maxWidth);
}

void LiteCardView::resizeEvent(QResizeEvent*)
{
    const double h = line->naturalSize().height();
    // Centres the line vertically; a card narrower than 42 gives it zero width, never a negative
    // one.
    line->setGeometry(
        29, qRound(height() / 2.0 - h / 2), std::max(0, int(std::min(width() - 42.0, widest))), int(std::ceil(h)));
}

void LiteCardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, HUDCardPalette::surface());
    painter.setPen(QPen(HUDCardPalette::border(), 1));
    painter.drawPath(shape);

    const QRectF dot(13, height() / 2.0 - 4, 8, 8);
    painter.setBrush(HUDCardPalette::accentGlow());
    painter.setPen(QPen(HUDStateStyle::brandAccent(), 1.5));
    // Moving in by half the 1.5 pen keeps the ring's outer edge within the 8-point dot.
    painter.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
    TickPulse::paint(painter, dot, pulsePhase);
}
