// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeAccessibilityStatusWatch.h"

// Keeps at most one watcher, which `start` replaces and `stop` clears; `change` calls a copy after
// unlocking, so the watcher may itself call `start` or `stop` without deadlock.
void FakeAccessibilityStatusWatch::start(std::function<void()> changed)
{
    std::lock_guard guard(lock);
    watcher = std::move(changed);
}

void FakeAccessibilityStatusWatch::stop()
{
    std::lock_guard guard(lock);
    watcher = nullptr;
}

bool FakeAccessibilityStatusWatch::isWatched() const
{
    std::lock_guard guard(lock);
    return watcher != nullptr;
}

void FakeAccessibilityStatusWatch::change()
{
    std::function<void()> call;
    {
        std::lock_guard guard(lock);
        call = watcher;
    }
    if (call)
        call();
}
