// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/AccessibilityStatusWatch.h"

#include <memory>

// The accessibility bus launcher's "IsEnabled" property of org.a11y.Status, watched on the session bus.
class AtspiStatusWatch final : public AccessibilityStatusWatch {
public:
    AtspiStatusWatch();
    ~AtspiStatusWatch() override;

    void start(std::function<void()> changed) override;
    void stop() override;

    class Receiver;

private:
    std::unique_ptr<Receiver, void (*)(Receiver*)> receiver;
};
