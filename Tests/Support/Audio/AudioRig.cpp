// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/AudioRig.h"

#include "ZorvikAudio/listening/VoiceCue.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cmath>

// Builds a voice object on fakes and drives it from the test's thread. Its callbacks and the
// turn's coroutine write what they observe into this struct under its mutex; the callbacks hold it
// weakly and the coroutine strongly, so a late write never reaches a destroyed rig. Waiting means
// processing Qt events until a condition holds or 5 s of real time have passed. `startTurn` comes
// before either wait for a turn.
struct AudioRig::Shared {
    std::mutex lock;
    QStringList cues;
    QStringList partials;
    std::vector<float> levels;
    std::optional<QString> result;
};

namespace {

// Both pointers are taken by value so that the coroutine's frame owns them while it is suspended.
// A turn in flight therefore keeps the voice object alive.
QCoro::Task<> runTurn(std::shared_ptr<Audio> audio, std::shared_ptr<AudioRig::Shared> shared)
{
    const QString text = co_await audio->listenOnce();
    std::lock_guard guard(shared->lock);
    shared->result = text;
}

bool spinUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

AudioRig::AudioRig(Audio::ShortcutSpecs shortcuts)
    : shared(std::make_shared<Shared>())
{
    auto fakeInput = std::make_unique<FakeAudioInput>(clock);
    // The plain pointer is taken before ownership moves into the backends.
    input = fakeInput.get();
    recognizer = std::make_shared<FakeRecognizer>();
    permissions = std::make_shared<FakePermissions>();
    clips = std::make_shared<FakeClipOutput>();
    systemVoice = std::make_shared<FakeSystemVoice>();
    Audio::Backends backends;
    backends.input = std::move(fakeInput);
    backends.recognizer = recognizer;
    backends.permissions = permissions;
    backends.vocabulary = std::make_shared<AppVocabulary>(QStringList());
    // Only a weak reference stays in the rig; the destructor and `releaseAudio` watch it expire to
    // learn that the voice object is gone.
    vocabulary = backends.vocabulary;
    backends.clipOutput = clips;
    backends.systemVoice = systemVoice;
    backends.keyTaps = keyboard.factory();
    auto watch = std::make_unique<FakeAccessibilityStatusWatch>();
    accessibility = watch.get();
    backends.accessibilityWatch = std::move(watch);
    backends.globalFlagsMonitors = globalFlags.factory();
    backends.localFlagsMonitors = localFlags.factory();
    audio = Audio::create(std::move(backends), std::move(shortcuts), clock);

    std::weak_ptr<Shared> weak = shared;
    VoiceCue::setSink([weak](const QString& name) {
        if (auto s = weak.lock()) {
            std::lock_guard guard(s->lock);
            s->cues.append(name);
        }
    });
    audio->onPartialTranscript([weak](const QString& text) {
        if (auto s = weak.lock()) {
            std::lock_guard guard(s->lock);
            s->partials.append(text);
        }
    });
    audio->onMicLevel([weak](float level) {
        if (auto s = weak.lock()) {
            std::lock_guard guard(s->lock);
            s->levels.push_back(level);
        }
    });
}

AudioRig::~AudioRig()
{
    // The sink is set without an object, so it would otherwise stay in place after the rig is
    // gone.
    VoiceCue::setSink([](const QString&) {});
    // The voice object uses the clock and the fakes until it is deleted. A turn in flight holds it, also before the
    // turn opens the microphone: the turn ends as it would with nobody speaking or answering, as virtual time passes.
    const std::weak_ptr<Audio> weak = std::exchange(audio, nullptr);
    const bool deleted = spinUntil([&] {
        // `held` is released before the expiry check below, so if it was the last reference, the
        // deletion happens here and the same pass sees it.
        if (auto held = weak.lock()) {
            held->stopListening();
            clock.advance(std::chrono::seconds(30));
            held->drainQueuesForTesting();
        }
        return vocabulary.expired();
    });
    // Going on would destroy the clock and fakes while the voice object can still use them.
    if (!deleted)
        qFatal("The voice object outlived its rig.");
}

void AudioRig::releaseAudio()
{
    audio.reset();
    if (!spinUntil([this] { return vocabulary.expired(); }))
        qFatal("The voice object outlived its release.");
}

void AudioRig::startTurn()
{
    // Counted before the turn runs, because the coroutine starts at once and may reach the
    // recogniser before `runTurn` returns. With 2 tasks here, `waitForCapture` waits for a third.
    tasksBeforeTurn = recognizer->taskCount();
    {
        std::lock_guard guard(shared->lock);
        shared->result.reset();
    }
    // Dropping the returned task does not cancel the turn; it goes on by itself and leaves its
    // text in `shared`.
    runTurn(audio, shared);
}

std::optional<QString> AudioRig::result() const
{
    std::lock_guard guard(shared->lock);
    return shared->result;
}

bool AudioRig::waitForResult()
{
    return spinUntil([this] { return result().has_value(); });
}

bool AudioRig::waitForCapture()
{
    // A result also ends the wait, so a turn that returns without capturing gives false right away
    // instead of using up the 5 s.
    return spinUntil([&] { return recognizer->taskCount() > tasksBeforeTurn || result().has_value(); })
        && !result().has_value();
}

void AudioRig::advance(Clock::Duration by)
{
    clock.advance(by);
    audio->drainQueuesForTesting();
}

int AudioRig::feed(int count, float amplitude, AudioFormat format)
{
    int delivered = 0;
    for (int i = 0; i < count; ++i) {
        // Channels are interleaved. The integer division below turns a sample index into a frame
        // index, so in stereo samples 6 and 7 both belong to frame 3 and get the same value. Each
        // buffer starts the 440 Hz sine again at phase zero.
        std::vector<float> samples(std::size_t(1024) * format.channelCount);
        for (std::size_t n = 0; n < samples.size(); ++n)
            samples[n]
                = amplitude * float(std::sin(2 * M_PI * 440 * double(n / format.channelCount) / format.sampleRate));
        if (input->deliver(AudioBuffer(format, std::move(samples))))
            ++delivered;
    }
    return delivered;
}

QStringList AudioRig::cues() const
{
    std::lock_guard guard(shared->lock);
    return shared->cues;
}

QStringList AudioRig::partials() const
{
    std::lock_guard guard(shared->lock);
    return shared->partials;
}

std::vector<float> AudioRig::levels() const
{
    std::lock_guard guard(shared->lock);
    return shared->levels;
}
