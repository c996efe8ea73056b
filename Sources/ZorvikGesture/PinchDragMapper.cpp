// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/PinchDragMapper.h"

#include <cmath>

namespace {

qreal length(qreal x, qreal y)
{
    return std::sqrt(x * x + y * y);
}

} // namespace

PinchDragMapper::PinchDragMapper(qreal alpha, qreal gain, qreal deadZone)
    : weight(alpha)
    , scale(gain)
    , threshold(deadZone)
{
}

std::optional<PinchDragMapper::Delta> PinchDragMapper::update(QPointF point)
{
    if (!lastPoint) {
        lastPoint = point;
        return std::nullopt;
    }
    qreal rawX = point.x() - lastPoint->x();
    qreal rawY = point.y() - lastPoint->y();
    // The last point moves on even for jitter inside the dead zone, so that jitter never adds up.
    lastPoint = point;
    if (length(rawX, rawY) < threshold)
        rawX = rawY = 0;
    smoothedDX = weight * rawX + (1 - weight) * smoothedDX;
    smoothedDY = weight * rawY + (1 - weight) * smoothedDY;
    if (length(smoothedDX, smoothedDY) >= threshold * 0.25)
        return Delta {smoothedDX * scale, smoothedDY * scale};
    return std::nullopt;
}

void PinchDragMapper::reset()
{
    lastPoint.reset();
    smoothedDX = smoothedDY = 0;
}
