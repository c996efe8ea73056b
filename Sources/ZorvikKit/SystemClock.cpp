// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/SystemClock.h"

#include <QTimer>

// Measures intervals on the steady clock, which changes to the system time do not move, and runs
// items from single-shot Qt timers.
Clock::TimePoint SystemClock::now() const
{
    return std::chrono::steady_clock::now();
}

QDateTime SystemClock::currentDateTime() const
{
    return QDateTime::currentDateTimeUtc();
}

void SystemClock::schedule(Duration delay, QObject* context, std::shared_ptr<WorkItem> item)
{
    if (!context || !item)
        return;
    // Coarse timers may be off by about 5%, so short delays use the precise kind.
    const auto type = delay < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer;
    // A negative delay fires as soon as possible. Destroying the context first drops the item.
    QTimer::singleShot(std::max(delay, Duration::zero()), type, context, [item] { item->perform(); });
}
