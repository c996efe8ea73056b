// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// A listen-only, system-wide keyboard tap: it sees key and modifier events bound for any application and can
// neither delay, alter nor swallow them. Back ends translate their own key codes and modifier masks into the
// shortcut code space (the key table's codes and the ModifierFlags bits); a held key is one keyDown, however
// long the keyboard repeats it.
class KeyTap {
public:
    enum class EventType {
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12, // a modifier key went down or up; `flags` holds the modifiers held afterwards
        tapDisabled, // the tap stopped hearing the keyboard; reenable() may bring it back
    };

    struct Event {
        EventType type;
        quint16 keyCode = unknownKeyCode;
        quint64 flags = 0;
        bool operator==(const Event&) const = default;
    };

    enum class StartResult {
        running,
        noSource, // the tap exists but cannot be attached to the main loop
        notEnabled, // the tap exists but the system will not switch it on
    };

    using Handler = std::function<void(const Event&)>;

    // Keys that have no code in the shortcut code space.
    static constexpr quint16 unknownKeyCode = 0xFFFF;

    virtual ~KeyTap() = default;

    // Starts delivering events to `handler` on the main thread. Callable from any thread.
    virtual StartResult start(Handler handler) = 0;
    // No delivery begins once this returns (one already running on the main thread may finish). Callable
    // from any thread; destruction stops too.
    virtual void stop() = 0;
    virtual bool isEnabled() const = 0;
    // Switches the tap back on after it reported tapDisabled (main thread).
    virtual void reenable() = 0;
};

// Makes a tap, or nothing when no tap can be made at all (no display, no way to listen to it).
using KeyTapFactory = std::function<std::unique_ptr<KeyTap>()>;
