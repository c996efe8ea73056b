// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/ReconnectAttempts.h"

#include <algorithm>

// Counts attempts against a plan that evicted() can extend: after an eviction in attempt 4 of 4,
// begin() allows a fifth.
bool ReconnectAttempts::begin()
{
    if (attempt >= planned)
        return false;
    ++attempt;
    return true;
}

double ReconnectAttempts::wait() const
{
    if (attempt < 1)
        return 0;
    // Attempt 5 is clamped to index 3, 1.8 seconds.
    return waits.at(std::min(std::size_t(attempt), waits.size()) - 1);
}

void ReconnectAttempts::evicted()
{
    if (attempt == planned)
        ++planned;
}
