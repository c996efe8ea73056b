// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

// Real time: the steady clock for intervals and Qt timers for scheduled work.
class SystemClock final : public Clock {
public:
    TimePoint now() const override;
    QDateTime currentDateTime() const override;
    void schedule(Duration delay, QObject* context, std::shared_ptr<WorkItem> item) override;
    using Clock::schedule;
};
