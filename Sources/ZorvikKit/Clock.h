// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/CancelToken.h"
#include "ZorvikKit/WorkItem.h"

#include <QDateTime>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

class QObject;

// Every delay and timestamp of the system goes through a Clock, so that tests can replace real time with a
// ManualClock and advance it instead of sleeping.
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    class Sleep;

    virtual ~Clock() = default;

    // Monotonic time, for intervals.
    virtual TimePoint now() const = 0;
    // Calendar time, for stored dates.
    virtual QDateTime currentDateTime() const = 0;

    // Runs `item` on the thread of `context` once `delay` has passed, unless the item was cancelled or the
    // context is gone by then. A delay of zero still runs later, never inside this call.
    virtual void schedule(Duration delay, QObject* context, std::shared_ptr<WorkItem> item) = 0;
    std::shared_ptr<WorkItem> schedule(Duration delay, QObject* context, std::function<void()> work);

    // `co_await clock.sleep(d, token)` resumes on the awaiting thread after `d`, or as soon as `token` is
    // cancelled; it yields true when the full delay passed and false when cancelled. The awaiting thread
    // needs a running event loop.
    Sleep sleep(Duration delay, CancelToken token = {});

    // Seconds as a Duration, rounded to the nearest millisecond; negative values and NaN give zero, huge
    // values are capped at 10^9 s.
    static Duration seconds(double value);
    // The real clock, shared by the whole process.
    static Clock& system();
};

class Clock::Sleep {
public:
    Sleep(Clock& clock, Duration delay, CancelToken token);

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle);
    bool await_resume() const noexcept;

private:
    struct State;
    Clock& clock;
    Duration delay;
    CancelToken token;
    std::shared_ptr<State> state;
};
