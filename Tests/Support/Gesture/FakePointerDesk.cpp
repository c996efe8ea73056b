// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/FakePointerDesk.h"

// Keeps the displays, the pointer and the recorded moves behind one mutex, so the test and the
// code it drives may sit on different threads. A posted move becomes the next `location`, and it
// is not clamped to the displays.
void FakePointerDesk::setDisplays(std::vector<QRectF> rects)
{
    std::lock_guard guard(lock);
    displays = std::move(rects);
}

void FakePointerDesk::setLocation(std::optional<QPointF> at)
{
    std::lock_guard guard(lock);
    pointer = at;
}

void FakePointerDesk::setMovesPosted(bool value)
{
    std::lock_guard guard(lock);
    posted = value;
}

QStringList FakePointerDesk::moves() const
{
    std::lock_guard guard(lock);
    return recorded;
}

std::optional<QPointF> FakePointerDesk::location()
{
    std::lock_guard guard(lock);
    return pointer;
}

bool FakePointerDesk::moveTo(QPointF point)
{
    std::lock_guard guard(lock);
    // A refused move leaves both the record and the pointer as they were.
    if (!posted)
        return false;
    recorded.append(QStringLiteral("move %1,%2").arg(point.x()).arg(point.y()));
    pointer = point;
    return true;
}

std::vector<QRectF> FakePointerDesk::activeDisplayBounds()
{
    std::lock_guard guard(lock);
    return displays;
}
