// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "Support/Audio/FakeAccessibilityStatusWatch.h"
#include "Support/Audio/FakeAudioInput.h"
#include "Support/Audio/FakeClipOutput.h"
#include "Support/Audio/FakeFlagsMonitors.h"
#include "Support/Audio/FakeKeyboard.h"
#include "Support/Audio/FakePermissions.h"
#include "Support/Audio/FakeRecognizer.h"
#include "Support/Audio/FakeSystemVoice.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikKit/ManualClock.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

// A voice object on fakes and a ManualClock, with its cues, partial transcripts and levels recorded. The
// application folders are empty, so the vocabulary is the seed list. Its shortcuts listen to a fake keyboard
// that arms them without a word unless a test makes it refuse.
class AudioRig {
public:
    explicit AudioRig(Audio::ShortcutSpecs shortcuts = {});
    ~AudioRig();

    ManualClock clock;
    FakeKeyboard keyboard;
    FakeFlagsMonitors globalFlags;
    FakeFlagsMonitors localFlags;
    FakeAccessibilityStatusWatch* accessibility = nullptr; // owned by the voice object
    FakeAudioInput* input = nullptr; // owned by the voice object
    std::shared_ptr<FakeRecognizer> recognizer;
    std::shared_ptr<FakePermissions> permissions;
    std::shared_ptr<FakeClipOutput> clips;
    std::shared_ptr<FakeSystemVoice> systemVoice;
    // Built last, reading the proxy settings from the environment as it stands then.
    std::shared_ptr<Audio> audio;

    // Drops the voice object and waits until it is deleted, with virtual time standing still: when a closure on
    // one of its own threads holds the last reference, the deletion happens later, on this thread. No turn may be
    // in flight.
    void releaseAudio();

    // Starts a listening turn; its text shows in `result()` once the turn has returned.
    void startTurn();
    std::optional<QString> result() const;
    // Waits (processing events) until the started turn has returned; false after 5 s.
    bool waitForResult();
    // Waits until the started turn has opened the microphone and started its recognition.
    bool waitForCapture();

    // Moves virtual time and lets the voice object's queues run what fell due.
    void advance(Clock::Duration by);
    // Plays `count` buffers of 1024 frames through the engine's tap, as the audio thread would.
    int feed(int count = 1, float amplitude = 0.25f, AudioFormat format = {48000, 1});

    QStringList cues() const;
    QStringList partials() const;
    std::vector<float> levels() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;
    std::weak_ptr<void> vocabulary; // the voice object's alone; gone once the voice object is
    int tasksBeforeTurn = 0;
};
