// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/UserIdle.h"

#include <atomic>

// An idle time the test sets; negative: the desktop cannot tell.
class FakeUserIdle final : public UserIdle {
public:
    std::atomic<double> seconds {0};

    std::optional<double> secondsSinceLastInput() override
    {
        const double value = seconds;
        if (value < 0)
            return std::nullopt;
        return value;
    }
};
