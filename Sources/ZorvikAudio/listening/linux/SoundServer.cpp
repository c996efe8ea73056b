// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/linux/SoundServer.h"

#include "ZorvikAudio/listening/linux/PulseDefaults.h"

#include <atomic>

namespace SoundServer {

bool answers()
{
    return PulseDefaults::query().has_value();
}

bool seen()
{
    // Only a yes is remembered, sparing later calls the blocking query; threads arriving before
    // that may each ask, storing the same value.
    static std::atomic<bool> answered {false};
    if (answered)
        return true;
    if (!answers())
        return false;
    answered = true;
    return true;
}

} // namespace SoundServer
