// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <functional>

// Tells when the desktop switches its accessibility support on or off: the moment a grant that the key taps
// may have been waiting for can have arrived.
class AccessibilityStatusWatch {
public:
    virtual ~AccessibilityStatusWatch() = default;

    // Calls `changed` on the main thread at every change, until stop() or destruction. Callable from any thread.
    virtual void start(std::function<void()> changed) = 0;
    virtual void stop() = 0;
};
