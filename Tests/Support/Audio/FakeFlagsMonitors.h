// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/FlagsMonitor.h"

#include <memory>

// Watchers of the modifier keys that hear what the test sends; they can be declined like a desktop would.
class FakeFlagsMonitors {
public:
    FakeFlagsMonitors();

    FlagsMonitorFactory factory();
    void decline(bool declined);

    // The modifiers changed: every live monitor's handler hears the flags, on the calling thread.
    void send(quint64 flags);
    int made() const;
    int live() const;

    struct State;

private:
    std::shared_ptr<State> state;
};
