#pragma once

#include "ZorvikAudio/shortcuts/HotkeyArming.h"

#include <QString>

#include <optional>

// What the voice object tells its owner about the shortcuts.
struct HotkeyStatus {
    // Every bound shortcut's tap is running.
    bool armed = false;
    // The glyphs of the bound shortcuts joined with " and " (may be empty).
    QString keys;
    // The sentence to say, when the status reports a change the user must hear.
    std::optional<HotkeyArming::Announcement> announcement;
    // The permission the shortcuts lack: "Accessibility" or "Input Monitoring".
    QString permission;

    std::optional<QString> line() const;

    bool operator==(const HotkeyStatus&) const = default;
};
