// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <optional>

// Remembers when the camera was opened, so that an open palm cannot start a turn in the first seconds after
// that, while the user is still bringing a hand into view, nor while the assistant is speaking.
class GestureSettling {
public:
    static constexpr Clock::Duration window {10'000};

    // Records the time only when none is recorded: switching on again while on keeps the first time.
    void cameraStarted(Clock::TimePoint at);
    void cameraStopped();
    bool mayOpenTurn(Clock::TimePoint at, bool isSpeaking) const;

    bool operator==(const GestureSettling&) const = default;

private:
    std::optional<Clock::TimePoint> cameraOpenedAt;
};
