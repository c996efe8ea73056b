// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/listening/AudioBuffer.h"

#include <QString>

#include <functional>
#include <optional>

// The microphone engine: one input device delivering float PCM through a single tap. The voice object drives
// it only from its engine queue; taps are called on the engine's own audio thread.
//
// Tap installation and teardown may raise (a platform that reports misuse by exception); callers wrap them.
class AudioInput {
public:
    using Tap = std::function<void(const AudioBuffer&)>;

    struct StartError {
        QString description;
    };

    virtual ~AudioInput() = default;

    // The format the device delivers, or a rate of 0 when there is no usable device right now.
    virtual AudioFormat inputFormat() = 0;
    // Whether the sound server answers; while it does not, there is no device to be had at all. May block
    // briefly: not on the main thread.
    virtual bool soundServerAnswers() = 0;
    // Buffers of `frames` frames in the device's own format go to `tap` until the tap is removed.
    virtual void installTap(quint32 frames, Tap tap) = 0;
    virtual void removeTap() = 0;

    virtual void prepare() = 0;
    virtual std::optional<StartError> start() = 0;
    virtual void stop() = 0;
    // Drops everything built for the current device, so that the next start looks at the devices afresh.
    virtual void reset() = 0;
    virtual bool isRunning() const = 0;

    // Called, on any thread, when the devices change in a way that may need the engine rebuilt (the device in
    // use vanished or failed, or another one became the default). Replaces the previous handler.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};
