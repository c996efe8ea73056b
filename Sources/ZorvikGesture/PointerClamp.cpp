// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/PointerClamp.h"

#include <algorithm>

namespace {

bool contains(const QRectF& rect, QPointF point)
{
    return rect.left() <= point.x() && point.x() < rect.left() + rect.width() && rect.top() <= point.y()
        && point.y() < rect.top() + rect.height();
}

// The squared distance from the point to the rectangle's last reachable column and row.
qreal gap(const QRectF& rect, QPointF point)
{
    const qreal gx = std::max({rect.left() - point.x(), point.x() - (rect.left() + rect.width() - 1), qreal(0)});
    const qreal gy = std::max({rect.top() - point.y(), point.y() - (rect.top() + rect.height() - 1), qreal(0)});
    return gx * gx + gy * gy;
}

} // namespace

namespace PointerClamp {

QPointF clamp(QPointF point, const QRectF& display)
{
    const QRectF rect = display.normalized();
    const qreal maxX = rect.left() + rect.width();
    const qreal maxY = rect.top() + rect.height();
    // The lower bound first: a rectangle less than one unit wide or high gives its max − 1.
    return QPointF(
        std::min(std::max(point.x(), rect.left()), maxX - 1), std::min(std::max(point.y(), rect.top()), maxY - 1));
}

QPointF clamp(QPointF point, const std::vector<QRectF>& displays)
{
    if (displays.empty())
        return point;
    std::vector<QRectF> rects;
    rects.reserve(displays.size());
    for (const QRectF& display : displays) {
        rects.push_back(display.normalized());
        if (contains(rects.back(), point))
            return point;
    }
    std::size_t nearest = 0;
    qreal nearestGap = gap(rects.front(), point);
    for (std::size_t i = 1; i < rects.size(); ++i) {
        const qreal candidate = gap(rects[i], point);
        if (candidate < nearestGap) {
            nearest = i;
            nearestGap = candidate;
        }
    }
    return clamp(point, rects[nearest]);
}

} // namespace PointerClamp
