// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/NewestFrameRelay.h"

#include <utility>

// Holds one frame slot between two threads, guarded by a single mutex. An offer fills the slot and
// wakes the user at most once until the next take, which empties the slot and re-arms the wake.
// Closing empties the slot for good.
NewestFrameRelay::NewestFrameRelay(std::function<void()> wake)
    : wake(std::move(wake))
{
}

void NewestFrameRelay::offer(const QVideoFrame& frame)
{
    // The replaced frame is let go outside the lock: releasing it may hand its buffer back to the camera.
    std::optional<QVideoFrame> replaced;
    {
        std::lock_guard guard(lock);
        if (closed)
            return;
        ++offeredCount;
        // Three offers before one take count as three offered and two dropped, with a single wake.
        if (pending)
            ++droppedCount;
        replaced = std::exchange(pending, frame);
        if (!woken && wake) {
            woken = true;
            wake();
        }
    }
}

std::optional<QVideoFrame> NewestFrameRelay::take()
{
    std::lock_guard guard(lock);
    woken = false;
    return std::exchange(pending, std::nullopt);
}

void NewestFrameRelay::close()
{
    // Declared outside the locked block so that the frame and the callback are destroyed after the
    // mutex is released.
    std::optional<QVideoFrame> untaken;
    std::function<void()> lastWake;
    {
        std::lock_guard guard(lock);
        closed = true;
        untaken = std::exchange(pending, std::nullopt);
        lastWake = std::exchange(wake, nullptr);
    }
}

quint64 NewestFrameRelay::offered() const
{
    std::lock_guard guard(lock);
    return offeredCount;
}

quint64 NewestFrameRelay::dropped() const
{
    std::lock_guard guard(lock);
    return droppedCount;
}
