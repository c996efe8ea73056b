// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// Watches the modifier keys alone, for the hold shortcut's fallback path while its key tap is not armed.
// Watching stops when the monitor is destroyed.
class FlagsMonitor {
public:
    // The modifiers held after each change, in ModifierFlags bits; called on the main thread.
    using Handler = std::function<void(quint64 flags)>;

    virtual ~FlagsMonitor() = default;
};

// Makes a monitor on the main thread, or nothing when the desktop declines to watch.
using FlagsMonitorFactory = std::function<std::unique_ptr<FlagsMonitor>(FlagsMonitor::Handler)>;
