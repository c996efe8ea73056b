// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QEasingCurve>

// The display's motion vocabulary as easing curves.
namespace HUDCurves {

// Any cubic timing curve through (0, 0) and (1, 1) with the given control points.
QEasingCurve cubic(double x1, double y1, double x2, double y2);
// Colour changes and hover looks (0.16 to 0.22 s).
QEasingCurve settle();
// Growing the panel and sliding children in (0.3 s); overshoots slightly.
QEasingCurve grow();
// Shrinking the panel and fading children out.
QEasingCurve shrink();
QEasingCurve easeOut();
QEasingCurve easeInOut();

} // namespace HUDCurves
