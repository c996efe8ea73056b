// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/PollBeat.h"

#include <QTimer>

namespace {

// The real clock, with timers that Qt may align to round times so that those due together fire together.
class BeatClock final : public Clock {
public:
    // Works out how long a repeating poll waits and hands that wait to a clock. For the system
    // clock the wait ends at the next shared beat, on a clock that reads real time but uses coarse
    // Qt timers. Other clocks get the plain period through their own scheduling.
    TimePoint now() const override { return Clock::system().now(); }
    QDateTime currentDateTime() const override { return Clock::system().currentDateTime(); }
    void schedule(Duration delay, QObject* context, std::shared_ptr<WorkItem> item) override
    {
        if (!context || !item)
            return;
        QTimer::singleShot(std::max(delay, Duration::zero()), Qt::CoarseTimer, context, [item] { item->perform(); });
    }
    using Clock::schedule;
};

BeatClock& beatClock()
{
    static BeatClock clock;
    return clock;
}

bool isReal(const Clock& clock)
{
    // Compares addresses, which works because Clock::system() returns the same object each time.
    return &clock == &Clock::system();
}

} // namespace

Clock::Duration PollBeat::untilNext(Clock::TimePoint now, Clock::Duration period)
{
    // Also keeps the remainder below from dividing by zero.
    if (period <= Clock::Duration::zero())
        return Clock::Duration::zero();
    const auto untilBeat = period - now.time_since_epoch() % period; // in the clock's own, finer unit
    // With a 700 ms period, 1500 ms is 100 past a beat and waits 600; 1380 ms is only 20 before
    // one, under the 70 ms limit, and waits 720. Rounding up keeps the wait from ending before the
    // beat.
    return std::chrono::ceil<Clock::Duration>(untilBeat < period / 10 ? untilBeat + period : untilBeat);
}

Clock::Sleep PollBeat::sleep(Clock& clock, Clock::Duration period, CancelToken token)
{
    if (!isReal(clock))
        return clock.sleep(period, std::move(token));
    return beatClock().sleep(untilNext(clock.now(), period), std::move(token));
}

std::shared_ptr<WorkItem> PollBeat::schedule(
    Clock& clock, Clock::Duration period, QObject* context, std::function<void()> work)
{
    if (!isReal(clock))
        return clock.schedule(period, context, std::move(work));
    return beatClock().schedule(untilNext(clock.now(), period), context, std::move(work));
}
