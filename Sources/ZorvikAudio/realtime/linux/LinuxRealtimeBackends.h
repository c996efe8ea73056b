// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/realtime/RealtimeVoice.h"

#include <QByteArray>

#include <optional>

// The realtime session's platform pieces on a Linux desktop: a PulseAudio microphone of its own, the streaming
// player and the desktop's permissions.
namespace LinuxRealtimeBackends {

struct Options {
    // Device ids; nothing means the audio server's default source or sink at each start.
    std::optional<QByteArray> inputDevice;
    std::optional<QByteArray> outputDevice;
};

RealtimeVoice::Backends make(const Options& options = {});

} // namespace LinuxRealtimeBackends
