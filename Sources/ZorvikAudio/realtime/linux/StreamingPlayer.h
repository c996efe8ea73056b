// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/realtime/RealtimePlayer.h"
#include "ZorvikAudio/realtime/SampleRing.h"

#include <QByteArray>

#include <optional>

class QAudioSink;
class QIODevice;
class QTimer;

// The realtime session's speaker: Qt Multimedia's audio sink in push mode on the PulseAudio server, fed from a
// ring of queued samples as the sink makes room. Lives on the thread that calls it, which must run an event
// loop (the session's audio queue); every call must come from that thread.
class StreamingPlayer final : public RealtimePlayer {
public:
    // The output device's id; nothing means the server's default sink, looked up at each start.
    explicit StreamingPlayer(std::optional<QByteArray> deviceId = std::nullopt);
    ~StreamingPlayer() override;

    double outputRate() override;
    std::optional<QString> start(double sampleRate) override;
    void stop() override;
    bool isPlaying() const override;
    void enqueue(std::vector<float> samples) override;
    void flush() override;
    void setPlayedHandler(PlayedHandler handler) override;

private:
    std::optional<QString> open();
    void close();
    // Moves queued samples into the sink as far as it has room.
    void feed();

    std::optional<QByteArray> deviceId;
    double rate = 0;
    QAudioSink* sink = nullptr;
    QIODevice* io = nullptr;
    QTimer* pump = nullptr;
    SampleRing ring;
    std::vector<float> block;
    PlayedHandler played;
};
