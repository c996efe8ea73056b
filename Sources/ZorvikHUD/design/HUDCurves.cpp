// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HUDCurves.h"

#include <QPointF>

namespace HUDCurves {

// Builds the named easing curves through one helper, which gives Qt a single Bezier segment ending
// at (1, 1); a QEasingCurve spline starts at (0, 0) by itself.
QEasingCurve cubic(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve settle()
{
    return cubic(0.22, 1.0, 0.36, 1.0);
}

QEasingCurve grow()
{
    // The first control point's y of 1.28 lies above 1, which carries the curve past its end
    // before it comes back.
    return cubic(0.3, 1.28, 0.32, 1.0);
}

QEasingCurve shrink()
{
    return cubic(0.35, 0.0, 0.25, 1.0);
}

QEasingCurve easeOut()
{
    return cubic(0.0, 0.0, 0.58, 1.0);
}

QEasingCurve easeInOut()
{
    return cubic(0.42, 0.0, 0.58, 1.0);
}

} // namespace HUDCurves
