// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/KeyTap.h"
#include "ZorvikKit/Clock.h"

#include <array>
#include <bitset>
#include <optional>
#include <vector>

// The key tap's own idea of which keys are held, fed with the server's raw key events (X keycodes). It
// collapses auto-repeat into one keyDown, drops releases of keys it does not hold, derives the modifier flags
// from the modifier keys held, and translates keycodes into the shortcut code space. Whenever the tap
// (re)starts or activity resumes after a quiet spell it is set right from the keyboard's real state, so a
// key-up that never reached it cannot leave a key held for ever.
class X11KeyTracker {
public:
    struct KeyMeaning {
        quint16 code = KeyTap::unknownKeyCode;
        quint64 modifier = 0; // a ModifierFlags bit for modifier keys
        bool operator==(const KeyMeaning&) const = default;
    };
    using Keymap = std::array<KeyMeaning, 256>;
    using KeySet = std::bitset<256>;

    // After this long without a key event, the held keys are checked against the keyboard before the next one.
    static constexpr auto resumeGap = std::chrono::seconds(1);

    // What a key does, from the first keysym of its base level (X11 keysym values).
    static KeyMeaning meaningOf(quint32 keysym);

    void setKeymap(const Keymap& keymap);
    const Keymap& keymap() const { return meanings; }

    // Sets the held keys from the keyboard's real state. Keys this tracker holds that are no longer down are
    // reported released (their key-up was lost); with `adopt`, keys down that it did not know of are taken as
    // held without a report.
    std::vector<KeyTap::Event> resync(const KeySet& held, bool adopt);
    // Whether a key event arriving at `now` ends a quiet spell, so that resync() should run first.
    bool resumes(Clock::TimePoint now) const;
    // One key event from the server; nothing for a repeat of a held key or a release of a key not held.
    std::optional<KeyTap::Event> key(quint8 keycode, bool pressed, Clock::TimePoint now);
    // Marks the moment as active without an event (the tap just started).
    void touch(Clock::TimePoint now) { lastEvent = now; }

    quint64 flags() const;
    const KeySet& held() const { return down; }

private:
    KeyTap::Event release(quint8 keycode);

    Keymap meanings {};
    KeySet down;
    std::optional<Clock::TimePoint> lastEvent;
};
