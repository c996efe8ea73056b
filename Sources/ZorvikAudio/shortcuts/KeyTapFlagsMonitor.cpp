// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/KeyTapFlagsMonitor.h"

// Turns a key tap into a monitor of modifier flags: the returned factory makes a tap, wraps it,
// starts it, and passes on only the flags of flagsChanged events.
FlagsMonitorFactory KeyTapFlagsMonitor::factory(KeyTapFactory taps)
{
    return [taps = std::move(taps)](FlagsMonitor::Handler handler) -> std::unique_ptr<FlagsMonitor> {
        std::unique_ptr<KeyTap> made = taps ? taps() : nullptr;
        if (!made)
            return nullptr;
        std::unique_ptr<KeyTapFlagsMonitor> monitor(new KeyTapFlagsMonitor(std::move(made)));
        // Weak, because the tap may keep this handler: a shared pointer in it would let the tap
        // own itself.
        std::weak_ptr<KeyTap> weakTap = monitor->tap;
        const auto started = monitor->tap->start([weakTap, handler](const KeyTap::Event& event) {
            if (event.type == KeyTap::EventType::flagsChanged) {
                handler(event.flags);
            } else if (event.type == KeyTap::EventType::tapDisabled) {
                if (auto tap = weakTap.lock())
                    tap->reenable();
            }
        });
        // Returning here destroys the monitor, whose destructor stops the tap.
        if (started != KeyTap::StartResult::running)
            return nullptr;
        return monitor;
    };
}

KeyTapFlagsMonitor::KeyTapFlagsMonitor(std::unique_ptr<KeyTap> tap)
    : tap(std::move(tap))
{
}

KeyTapFlagsMonitor::~KeyTapFlagsMonitor()
{
    tap->stop();
}
