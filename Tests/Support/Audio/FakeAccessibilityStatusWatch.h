// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/AccessibilityStatusWatch.h"

#include <mutex>

// An accessibility switch the test flips by hand.
class FakeAccessibilityStatusWatch final : public AccessibilityStatusWatch {
public:
    void start(std::function<void()> changed) override;
    void stop() override;

    bool isWatched() const;
    // The desktop switched accessibility on or off: calls the watcher, if any, on the calling thread.
    void change();

private:
    mutable std::mutex lock;
    std::function<void()> watcher;
};
