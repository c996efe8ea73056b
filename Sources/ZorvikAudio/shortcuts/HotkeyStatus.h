// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/HotkeyArming.h"

#include <QString>

#include <optional>

// What the voice object tells its owner about the shortcuts.
struct HotkeyStatus {
    // Every bound shortcut's tap is running.
    bool armed = false;
    // The names of the bound shortcuts ("Ctrl+Alt") joined with " and " (may be empty).
    QString keys;
    // The sentence to say, when the status reports a change the user must hear.
    std::optional<HotkeyArming::Announcement> announcement;
    // What the shortcuts lack: an X11 session, or the X server's RECORD extension.
    QString permission;

    std::optional<QString> line() const;

    bool operator==(const HotkeyStatus&) const = default;
};
