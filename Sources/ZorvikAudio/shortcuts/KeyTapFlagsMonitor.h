// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/FlagsMonitor.h"
#include "ZorvikAudio/shortcuts/KeyTap.h"

// The modifier keys of every application, heard through a key tap of its own.
class KeyTapFlagsMonitor final : public FlagsMonitor {
public:
    // A monitor whose tap runs, or nothing when no tap can be made or started.
    static FlagsMonitorFactory factory(KeyTapFactory taps);

    ~KeyTapFlagsMonitor() override;

private:
    explicit KeyTapFlagsMonitor(std::unique_ptr<KeyTap> tap);

    std::shared_ptr<KeyTap> tap;
};
