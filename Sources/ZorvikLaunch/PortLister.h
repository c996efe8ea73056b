// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikLaunch/PortListeners.h"

// Finds the processes listening on a loopback TCP port. Called on pool threads, so implementations must be
// safe to call from several threads at once; a call may block while it asks the system.
class PortLister {
public:
    virtual ~PortLister() = default;
    virtual PortListeners::Answer listeners(int port) const = 0;
};
