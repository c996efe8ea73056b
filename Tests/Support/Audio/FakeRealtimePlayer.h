// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/realtime/RealtimePlayer.h"

#include <QStringList>

#include <mutex>

// A speaker that keeps what it is given. Records every call; the test reads it from any thread. It never plays,
// so the echo canceller's reference stays silent.
class FakeRealtimePlayer final : public RealtimePlayer {
public:
    // ── Script ──
    void setOutputRate(double rate);
    void failStarts(const QString& description);

    // ── Observations ──
    QStringList calls() const;
    // Every sample enqueued since the last flush or stop, in order.
    std::vector<float> queued() const;
    // Every sample ever enqueued, in order.
    std::vector<float> everything() const;
    int enqueueCount() const;
    int flushCount() const;
    double startedRate() const;

    // ── RealtimePlayer ──
    double outputRate() override;
    std::optional<QString> start(double sampleRate) override;
    void stop() override;
    bool isPlaying() const override;
    void enqueue(std::vector<float> samples) override;
    void flush() override;
    void setPlayedHandler(PlayedHandler handler) override;

private:
    mutable std::mutex lock;
    double rate = 24000;
    std::optional<QString> startFailure;
    double started = 0;
    bool playing = false;
    QStringList log;
    std::vector<float> pending;
    std::vector<float> all;
    int enqueues = 0;
    int flushes = 0;
};
