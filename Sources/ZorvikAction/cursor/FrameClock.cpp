// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/FrameClock.h"

#include <algorithm>
#include <cmath>

FrameClock::FrameClock(Clock& clock, QObject* context, std::function<void()> onFrame)
    : clock(clock)
    , context(context)
    , onFrame(std::move(onFrame))
{
}

FrameClock::~FrameClock()
{
    stop();
}

void FrameClock::start(double framesPerSecond)
{
    if (running)
        return;
    // Rates outside what displays do are taken as the common 60.
    const double rate
        = std::isfinite(framesPerSecond) && framesPerSecond >= 10 && framesPerSecond <= 500 ? framesPerSecond : 60.0;
    interval = std::chrono::nanoseconds(std::llround(1e9 / rate));
    running = true;
    ++generation;
    nextDue = clock.now() + interval;
    schedule();
}

void FrameClock::stop()
{
    running = false;
    ++generation;
    if (pending) {
        pending->cancel();
        pending.reset();
    }
}

void FrameClock::schedule()
{
    const auto wait = std::chrono::ceil<Clock::Duration>(nextDue - clock.now());
    const quint64 current = generation;
    pending = clock.schedule(std::max(wait, Clock::Duration::zero()), context, [this, current] { fire(current); });
}

void FrameClock::fire(quint64 firedGeneration)
{
    if (!running || firedGeneration != generation)
        return;
    const Clock::TimePoint now = clock.now();
    nextDue += interval;
    if (nextDue <= now)
        nextDue = now + interval;
    // The next frame is booked before this one runs, so that a callback that stops or restarts the clock
    // cancels it.
    schedule();
    onFrame();
}
