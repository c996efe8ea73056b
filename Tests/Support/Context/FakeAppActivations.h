// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContext/AppActivations.h"

#include <functional>
#include <map>

// Activations a test announces with `activate()`; main thread only, like the real ones.
class FakeAppActivations final : public AppActivations {
public:
    // Registrations start at 1 and the counter only grows, so one that was removed is never handed
    // out again.
    Registration add(std::function<void()> onActivation) override
    {
        const Registration registration = next++;
        callbacks.emplace(registration, std::move(onActivation));
        return registration;
    }
    void remove(Registration registration) override { callbacks.erase(registration); }

    void activate()
    {
        // Loops over a copy, so a callback may add or remove registrations. One removed meanwhile
        // still runs in this round; one added waits for the next.
        const auto due = callbacks;
        for (const auto& [registration, callback] : due)
            callback();
    }
    std::size_t registrations() const { return callbacks.size(); }

private:
    std::map<Registration, std::function<void()>> callbacks;
    Registration next = 1;
};
