// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/ManualClock.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

// Keeps virtual time and the pending entries under one mutex. Scheduling stamps an entry with its
// due time and a running number; advance then takes entries out one at a time, moves time to each
// and runs or posts its work. Calendar time is derived as wallStart plus the time passed since
// wallBase, so it follows advance.
ManualClock::ManualClock(QDateTime start)
    : current(TimePoint(std::chrono::hours(1000)))
    , wallStart(std::move(start))
    , wallBase(current)
{
}

Clock::TimePoint ManualClock::now() const
{
    std::lock_guard guard(lock);
    return current;
}

QDateTime ManualClock::currentDateTime() const
{
    std::lock_guard guard(lock);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(current - wallBase);
    return wallStart.addMSecs(elapsed.count());
}

void ManualClock::schedule(Duration delay, QObject* context, std::shared_ptr<WorkItem> item)
{
    if (!context || !item)
        return;
    std::lock_guard guard(lock);
    // A negative delay counts as zero, and even then the entry waits for the next advance, for
    // which a step of zero is enough.
    entries.push_back({current + std::max(delay, Duration::zero()), nextOrder++, context, std::move(item)});
}

void ManualClock::advance(Duration by)
{
    TimePoint target;
    {
        std::lock_guard guard(lock);
        // Fixed before any work runs. With a step of 10 ms, a timer that re-arms itself every 4 ms
        // runs at 4 and 8, and the entry for 12 stays pending.
        target = current + std::max(by, Duration::zero());
    }
    for (;;) {
        Entry next;
        {
            std::lock_guard guard(lock);
            std::erase_if(entries, [](const Entry& e) { return !e.context || e.item->isCancelled(); });
            auto earliest = std::min_element(entries.begin(), entries.end(),
                [](const Entry& a, const Entry& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
            if (earliest == entries.end() || earliest->due > target) {
                current = target;
                return;
            }
            next = std::move(*earliest);
            // Taken out before it runs, and run without the lock, because the work may schedule
            // more entries or read the time.
            entries.erase(earliest);
            current = std::max(current, next.due);
        }
        QObject* context = next.context;
        if (!context)
            continue;
        if (context->thread() == QThread::currentThread())
            next.item->perform();
        else
            QMetaObject::invokeMethod(
                context, [item = next.item] { item->perform(); }, Qt::QueuedConnection);
    }
}

void ManualClock::setCurrentDateTime(const QDateTime& value)
{
    std::lock_guard guard(lock);
    wallStart = value;
    // Moving the base along makes the new value hold from this moment; otherwise time already
    // advanced would be added on top of it.
    wallBase = current;
}

int ManualClock::pendingCount() const
{
    std::lock_guard guard(lock);
    return int(std::count_if(
        entries.begin(), entries.end(), [](const Entry& e) { return e.context && !e.item->isCancelled(); }));
}
