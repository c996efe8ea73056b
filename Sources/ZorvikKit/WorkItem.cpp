// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/WorkItem.h"

// Wraps a function with an atomic cancel flag that perform() checks just before the call.
WorkItem::WorkItem(std::function<void()> work)
    : work(std::move(work))
{
}

std::shared_ptr<WorkItem> WorkItem::make(std::function<void()> work)
{
    return std::make_shared<WorkItem>(std::move(work));
}

void WorkItem::perform()
{
    // A cancel that arrives after this check does not stop the work. An empty function is skipped
    // because calling it would throw.
    if (cancelled.load(std::memory_order_acquire) || !work)
        return;
    work();
}

void WorkItem::cancel()
{
    cancelled.store(true, std::memory_order_release);
}

bool WorkItem::isCancelled() const
{
    return cancelled.load(std::memory_order_acquire);
}
