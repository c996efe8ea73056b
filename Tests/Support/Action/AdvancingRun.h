// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/ManualClock.h"

#include <QCoreApplication>
#include <QThread>

#include <future>

// Runs `work` on a thread of its own and, from the calling (main) thread, advances `clock` by `step`
// whenever the work is waiting on it, until the work is over. Gives the work's result and the time advanced.
template<class Work> auto runAdvancing(ManualClock& clock, Work work, Clock::Duration step = Clock::Duration(10))
{
    auto future = std::async(std::launch::async, std::move(work));
    Clock::Duration advanced {0};
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        QCoreApplication::processEvents();
        if (clock.pendingCount() > 0) {
            clock.advance(step);
            advanced += step;
        } else {
            QThread::yieldCurrentThread();
        }
    }
    return std::pair {future.get(), advanced};
}
