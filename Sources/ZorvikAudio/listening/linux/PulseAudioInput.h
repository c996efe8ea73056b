// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/listening/AudioInput.h"
#include "ZorvikAudio/listening/linux/PulseEvents.h"
#include "ZorvikKit/SerialQueue.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <optional>

// The microphone through Qt Multimedia's audio source on the PulseAudio server. Capture runs on a thread of its
// own ("com.zorvik.audio.capture"), which is the engine's audio thread: taps are called there with buffers of
// float PCM in the device's own rate and channel count. The device is chosen by id: the given one, or the
// server's default source as it is at each start. Input sources coming or going, and a new default source,
// count as a configuration change.
class PulseAudioInput final : public AudioInput {
public:
    explicit PulseAudioInput(std::optional<QByteArray> deviceId = std::nullopt);
    ~PulseAudioInput() override;

    AudioFormat inputFormat() override;
    bool soundServerAnswers() override;
    void installTap(quint32 frames, Tap tap) override;
    void removeTap() override;
    void prepare() override;
    std::optional<StartError> start() override;
    void stop() override;
    void reset() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    class Capture;

    // Hands whole tap buffers out of `pending` (capture thread).
    void deliver(std::vector<float>& pending, AudioFormat format);
    void notifyConfigurationChange();

    std::optional<QByteArray> deviceId;
    SerialQueue captureQueue;
    Capture* capture = nullptr; // lives on the capture thread
    std::unique_ptr<PulseEvents> events;

    mutable std::mutex lock;
    std::shared_ptr<const Tap> tap;
    quint32 tapFrames = 1024;
    bool running = false;
    std::function<void()> configurationHandler;
};
