// SPDX-License-Identifier: Apache-2.0

#include "HUD/FakePointerWatch.h"

// Collects the callbacks given to `start` and runs them in order on each `move`; refused starts
// are counted too.
bool FakePointerWatch::start(std::function<void()> moved)
{
    ++starts;
    if (!available)
        return false;
    listeners.push_back(std::move(moved));
    return true;
}

void FakePointerWatch::move()
{
    // Looping over a copy lets a listener call `start` without invalidating the iteration.
    const auto copy = listeners;
    for (const auto& listener : copy)
        listener();
}
