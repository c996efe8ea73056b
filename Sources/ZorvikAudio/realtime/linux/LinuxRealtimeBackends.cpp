// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/linux/LinuxRealtimeBackends.h"

#include "ZorvikAudio/linux/DesktopPermissions.h"
#include "ZorvikAudio/listening/linux/PulseAudioInput.h"
#include "ZorvikAudio/realtime/linux/StreamingPlayer.h"

namespace LinuxRealtimeBackends {

RealtimeVoice::Backends make(const Options& options)
{
    RealtimeVoice::Backends backends;
    backends.input = std::make_unique<PulseAudioInput>(options.inputDevice);
    backends.player = std::make_unique<StreamingPlayer>(options.outputDevice);
    // The session asks only for the microphone, which needs no recognition model.
    backends.permissions = std::make_shared<DesktopPermissions>(std::nullopt);
    return backends;
}

} // namespace LinuxRealtimeBackends
