// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <array>

// The attempts of one reconnect: four, each after its own wait. An eviction in the last attempt earns the
// attempt that follows it, so the brain of this launch is still started in the port it cleared.
class ReconnectAttempts {
public:
    // Seconds to wait before each planned attempt; an earned attempt waits as long as the last.
    static constexpr std::array<double, 4> waits {0, 0.4, 0.9, 1.8};

    // Begins the next attempt; false when none is left.
    bool begin();
    // The wait before the attempt just begun.
    double wait() const;
    // The attempt just begun cleared the port (or tried to).
    void evicted();
    // The attempt just begun, from 1.
    int current() const { return attempt; }

private:
    int attempt = 0;
    int planned = int(waits.size());
};
