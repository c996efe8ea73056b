// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/listening/AudioInput.h"
#include "ZorvikKit/Clock.h"

#include <QStringList>

#include <mutex>
#include <vector>

// A scripted microphone engine. Records every call (with the clock's time of each start) and lets the test play
// the audio thread (`deliver`) and the device changes (`changeConfiguration`).
class FakeAudioInput final : public AudioInput {
public:
    explicit FakeAudioInput(Clock& clock = Clock::system());

    // ── Script ──
    void setFormat(AudioFormat format);
    // Whether the sound server answers (it does unless told otherwise).
    void setSoundServer(bool answers);
    // The next `count` starts fail with `description` (count < 0: every start).
    void failStarts(int count, const QString& description = QStringLiteral("device busy"));
    // Installing the tap raises with `reason` while set.
    void setTapRaises(bool raises, const QString& reason = QStringLiteral("bad format"));

    // ── Acting as the platform ──
    // Calls the installed tap, if any, on the calling thread; false when no tap is installed or not running.
    bool deliver(const AudioBuffer& buffer);
    void changeConfiguration();

    // ── Observations ──
    QStringList calls() const;
    void clearCalls();
    int startAttempts() const;
    std::vector<Clock::TimePoint> startTimes() const;
    bool hasTap() const;

    // ── AudioInput ──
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
    Clock& clock;
    mutable std::mutex lock;
    AudioFormat format {48000, 1};
    bool server = true;
    int failingStarts = 0;
    QString failure;
    bool tapRaises = false;
    QString tapReason;
    Tap tap;
    quint32 tapFrames = 0;
    bool running = false;
    QStringList log;
    std::vector<Clock::TimePoint> starts;
    std::function<void()> configurationHandler;
};
