// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <QPointer>

#include <mutex>
#include <vector>

// Virtual time for tests. Time stands still until `advance` moves it; scheduled work then runs in due
// order, each item seeing `now()` at its own due time. Work for a context on the advancing thread runs
// inside `advance` (so chains of timers on that thread complete within one call); work for a context on
// another thread is posted to it in due order, and a test waits for it, for example with
// `SerialQueue::sync`.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC));

    TimePoint now() const override;
    QDateTime currentDateTime() const override;
    void schedule(Duration delay, QObject* context, std::shared_ptr<WorkItem> item) override;
    using Clock::schedule;

    void advance(Duration by);
    // Moves calendar time only (for example to simulate a changed system date); monotonic time is untouched.
    void setCurrentDateTime(const QDateTime& value);
    // Number of scheduled items that have neither run nor been cancelled.
    int pendingCount() const;

private:
    struct Entry {
        TimePoint due;
        quint64 order;
        QPointer<QObject> context;
        std::shared_ptr<WorkItem> item;
    };

    mutable std::mutex lock;
    TimePoint current;
    QDateTime wallStart;
    TimePoint wallBase;
    quint64 nextOrder = 0;
    std::vector<Entry> entries;
};
