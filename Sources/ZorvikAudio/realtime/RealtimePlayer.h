// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The realtime session's speaker: plays one channel of float samples on the output device, back to back in the
// order they were queued. Driven only from the session's audio queue; a back end that needs an event loop uses
// that queue's.
class RealtimePlayer {
public:
    // Samples at the moment they go out to the device.
    using PlayedHandler = std::function<void(const float* samples, std::size_t count)>;

    virtual ~RealtimePlayer() = default;

    // The output device's own sample rate; 0 or less when it reports none.
    virtual double outputRate() = 0;
    // Opens the output for one channel at `sampleRate` and starts playing what is queued; the platform's
    // description of the failure when it cannot.
    virtual std::optional<QString> start(double sampleRate) = 0;
    // Closes the output and drops what is queued.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Plays `samples` after everything queued before them.
    virtual void enqueue(std::vector<float> samples) = 0;
    // Drops everything queued and not yet heard; what is queued next plays normally.
    virtual void flush() = 0;
    // Hears every block as it goes out (on the queue that drives the player), so that the echo canceller knows
    // what the speaker says.
    virtual void setPlayedHandler(PlayedHandler handler) = 0;
};
