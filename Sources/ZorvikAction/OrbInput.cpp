// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/OrbInput.h"

#include "ZorvikKit/Text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OrbInput {

namespace {

// Half-open like the platform's own rectangles: the right and bottom edges lie outside.
bool contains(const QRectF& rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.left() + rect.width() && point.y() >= rect.top()
        && point.y() < rect.top() + rect.height();
}

} // namespace

std::optional<qint32> owner(QPointF at, const std::vector<WindowRef>& windows, qint32 excluding)
{
    std::optional<qint32> other;
    for (const WindowRef& window : windows) {
        if (window.pid == excluding || window.layer >= overlayLayer || !contains(window.bounds, at))
            continue;
        if (window.layer == applicationLayer)
            return window.pid;
        if (!other)
            other = window.pid;
    }
    return other;
}

Route route(bool pressable)
{
    return pressable ? Route::pressElement : Route::hidTapRestoringPointer;
}

ScrollLines scrollLines(const QString& direction, qint64 amount)
{
    // The magnitude is capped before it is negated, so even the most negative amount gives 100 lines.
    const qint64 magnitude
        = amount == std::numeric_limits<qint64>::min() ? 100 : std::min<qint64>(std::llabs(amount), 100);
    const bool down = Text::lowercased(direction) == u"down";
    return {0, qint32(down ? -magnitude : magnitude)};
}

bool pointerReturned(QPointF before, QPointF after)
{
    return before.x() == after.x() && before.y() == after.y();
}

Clock::Duration travelTime(std::optional<QPointF> from, QPointF to)
{
    const double distance = from ? std::hypot(to.x() - from->x(), to.y() - from->y()) : 0.0;
    return Clock::seconds(std::clamp(distance / 800.0, 0.6, 1.4));
}

} // namespace OrbInput
