// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/TickPulse.h"

#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDCurves.h"

namespace TickPulse {
namespace {

// Turns one phase into the size, border and drawing of a ring that swells and shrinks. The phase
// is folded into a there-and-back value and eased, and both scaleAt and borderAt read that value,
// so size and border peak together at phase 0.5.
double eased(double phase)
{
    const double there = phase < 0.5 ? phase * 2 : 2 - phase * 2;
    static const QEasingCurve curve = HUDCurves::easeInOut();
    return curve.valueForProgress(std::clamp(there, 0.0, 1.0));
}

} // namespace

double scaleAt(double phase)
{
    return 0.5 + 0.5 * eased(phase);
}

double borderAt(double phase)
{
    return 4 * eased(phase);
}

void paint(QPainter& painter, const QRectF& tick, double phase)
{
    // Near either end of the cycle the border is too thin to see, and nothing is drawn.
    const double border = borderAt(phase);
    if (border < 0.05)
        return;
    // A 16-point ring centred on the 8-point tick, scaled about its centre; the border lies inside its edge.
    const double size = 16 * scaleAt(phase);
    const QPointF centre = tick.center();
    const QRectF ring(centre.x() - size / 2, centre.y() - size / 2, size, size);
    // Half the pen width, capped so the stroke never exceeds the ring's radius. At phase 0.5 the
    // border is 4 and the size 16, giving an inset of 2 and a pen of 4.
    const double inset = std::min(border * scaleAt(phase), size / 2) / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(HUDCardPalette::accentQuiet(), inset * 2));
    painter.drawEllipse(ring.adjusted(inset, inset, -inset, -inset));
    painter.restore();
}

} // namespace TickPulse
