// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <atomic>
#include <functional>
#include <memory>

// A unit of work that can be cancelled before it runs. Queues and timers hold it by shared pointer;
// cancelling it after it has been handed to a queue makes the queue skip it.
class WorkItem {
public:
    explicit WorkItem(std::function<void()> work);

    static std::shared_ptr<WorkItem> make(std::function<void()> work);

    // Runs the work unless the item was cancelled. Safe to call once from any thread.
    void perform();
    void cancel();
    bool isCancelled() const;

private:
    std::function<void()> work;
    std::atomic<bool> cancelled {false};
};
