// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <optional>

// How long the user has left the keyboard and pointer alone, across every application of the desktop.
class UserIdle {
public:
    virtual ~UserIdle() = default;

    // Seconds since the last input event of any kind; nothing when the desktop cannot tell.
    virtual std::optional<double> secondsSinceLastInput() = 0;
};
