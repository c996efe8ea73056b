// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <functional>
#include <memory>

// Polls that repeat at the same period share their wake-ups. Each waits for the next beat of one metronome per
// period: the multiples of the period on the monotonic clock. Two 0.7 s polls started at different moments then
// fire in the same turn of the event loop instead of waking the process once each, while each still runs once
// per period. On the real clock the beat's timer may be moved by up to 5 % towards a round time, which is what
// lets timers due within a millisecond of each other fire together; a poll therefore runs every period on
// average, give or take that. On any other clock (a test's virtual time) a beat is simply one period later.
namespace PollBeat {

// From `now` to the next multiple of `period` at least a tenth of a period away, so that a timer that fired a
// little early does not run its poll again at once: a whole period when `now` is on a beat.
Clock::Duration untilNext(Clock::TimePoint now, Clock::Duration period);

// `co_await PollBeat::sleep(clock, period, token)`: as `Clock::sleep`, until the next beat.
Clock::Sleep sleep(Clock& clock, Clock::Duration period, CancelToken token = {});

// As `Clock::schedule`, at the next beat.
std::shared_ptr<WorkItem> schedule(Clock& clock, Clock::Duration period, QObject* context, std::function<void()> work);

} // namespace PollBeat
