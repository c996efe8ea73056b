// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/CursorFlight.h"

#include "ZorvikAction/cursor/CursorMath.h"

#include <algorithm>
#include <cmath>

CursorFlight CursorFlight::make(QPointF from, QPointF to, double start, const QString& label, bool isType)
{
    const double distance = std::hypot(to.x() - from.x(), to.y() - from.y());
    return {from, CursorMath::controlPoint(from, to), to, CursorMath::flightDuration(distance), start, label, isType};
}

CursorFlight::Sample CursorFlight::sample(double now) const
{
    Sample s;
    s.progress = (now - start) / duration;
    const double eased = CursorMath::smoothstep(std::clamp(s.progress, 0.0, 1.0));
    s.center = CursorMath::bezierPoint(from, control, to, eased);
    // The pulse follows raw time, so the orb is back to its size on arrival whatever the easing.
    s.scale = CursorMath::scalePulse(s.progress);
    s.heading = CursorMath::bezierTangentAngle(from, control, to, eased);
    s.arrived = s.progress >= 1;
    return s;
}
