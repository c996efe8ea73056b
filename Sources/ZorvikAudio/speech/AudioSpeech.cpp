// SPDX-License-Identifier: Apache-2.0

// The speech output chain of the voice object: the brain's voice, then the proxy voice, then the system voice,
// refused while the realtime session owns the voice, and the wake phrase's mute while the application talks.
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/speech/Mouth.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Text.h"

// Tries the voices in turn: bridgeVoice when a provider is set, then speakNatively() for whatever
// text it could not speak, then speakLocal(). The epoch read here travels through each hand-over,
// so that stopping also ends a reply that is between two voices.
void Audio::speak(const QString& text)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return;
    // Asked after the blank check, so blank text is not counted as a refusal, and before the mute,
    // so a refused text leaves the wake phrase listening.
    if (!Mouth::shared().maySpeak())
        return;
    muteWakeWhileSpeaking();

    SpeechProvider provider;
    quint64 epoch = 0;
    {
        // Provider and epoch are copied under one lock; the calls that follow run without it.
        std::lock_guard guard(lock);
        provider = speechProviderField;
        epoch = outputEpoch;
    }
    if (!provider) {
        speakNatively(trimmed, epoch);
        return;
    }
    std::weak_ptr<Audio> weak = weak_from_this();
    bridgeVoice->speak(trimmed, std::move(provider), [weak, epoch](const QString& rest) {
        if (weak.expired())
            return;
        // The hand-over may arrive on a pool thread, so the next voice is started through Main.
        // The weak pointer keeps a waiting hand-over from prolonging this object's life.
        Main::post([weak, rest, epoch] {
            if (auto self = weak.lock())
                self->speakNatively(rest, epoch);
        });
    });
}

void Audio::speakNatively(const QString& text, quint64 epoch)
{
    if (!isCurrentOutput(epoch))
        return; // the voices were stopped after this text set out
    // Asked again because another owner may have claimed the voice while the audio was being
    // fetched.
    if (!Mouth::shared().maySpeak())
        return;
    if (!remoteVoice->config()) {
        speakLocal(text, epoch);
        return;
    }
    std::weak_ptr<Audio> weak = weak_from_this();
    remoteVoice->speak(text, [weak, epoch](const QString& unspoken) {
        if (weak.expired())
            return;
        Main::post([weak, unspoken, epoch] {
            if (auto self = weak.lock())
                self->speakLocal(unspoken, epoch);
        });
    });
}

// The last link of the chain: without a synthesizer the text is dropped. Epoch and ownership are
// checked once more, since this may run long after speak().
void Audio::speakLocal(const QString& text, quint64 epoch)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty() || !isCurrentOutput(epoch))
        return;
    if (!Mouth::shared().maySpeak())
        return;
    if (synthesizer)
        synthesizer->speak(trimmed);
}

bool Audio::isCurrentOutput(quint64 epoch) const
{
    std::lock_guard guard(lock);
    return epoch == outputEpoch;
}

void Audio::stopSpeaking()
{
    silenceVoices();
}

void Audio::silenceVoices()
{
    {
        std::lock_guard guard(lock);
        // Raised before the voices are stopped. A hand-over already posted with epoch 4 then meets
        // epoch 5 and is dropped by isCurrentOutput().
        ++outputEpoch;
    }
    if (synthesizer && synthesizer->isSpeaking())
        synthesizer->stop();
    bridgeVoice->stop();
    remoteVoice->stop();
}

bool Audio::isSpeaking() const
{
    return (synthesizer && synthesizer->isSpeaking()) || bridgeVoice->isSpeaking() || remoteVoice->isSpeaking();
}

void Audio::muteWakeWhileSpeaking()
{
    bool alreadyMuted = false;
    {
        std::lock_guard guard(lock);
        // Only the call that turns the mute on starts a poll, so there is a single chain of them.
        // Later calls just clear speechEndedAt, which restarts the count of silence.
        alreadyMuted = std::exchange(wakeMuted, true);
        speechEndedAt.reset();
    }
    // A running poll goes on with the time its mute began.
    if (!alreadyMuted)
        pollWakeMute(clock.now());
}

// Each pass either lifts the mute or schedules the next pass with the same mutedSince. The mute is
// lifted once the voices have been silent for wakeMuteSilence without a break, or when wakeMuteCap
// has passed since it began.
void Audio::pollWakeMute(Clock::TimePoint mutedSince)
{
    // Read before the lock: the voices take their own locks.
    const bool speaking = isSpeaking();

    std::shared_ptr<WorkItem> next;
    std::shared_ptr<WorkItem> previous;
    bool release = false;
    bool enabled = false;
    {
        std::lock_guard guard(lock);
        const Clock::TimePoint now = clock.now();
        // Tested first, so a voice that keeps reporting speech cannot hold the mute beyond the
        // cap.
        if (now - mutedSince >= Clock::seconds(wakeMuteCap)) {
            release = true;
        } else if (speaking) {
            speechEndedAt.reset();
        } else if (!speechEndedAt) {
            speechEndedAt = now;
        } else if (now - *speechEndedAt >= Clock::seconds(wakeMuteSilence)) {
            release = true;
        }
        if (release) {
            wakeMuted = false;
            wakeMuteWork.reset(); // it is the one running now
            enabled = wakeEnabled;
        } else {
            std::weak_ptr<Audio> weak = weak_from_this();
            next = WorkItem::make([weak, mutedSince] {
                if (auto self = weak.lock())
                    self->pollWakeMute(mutedSince);
            });
            // Swapped under the lock and cancelled after it, so at most one poll stays scheduled.
            previous = std::exchange(wakeMuteWork, next);
        }
    }
    if (previous)
        previous->cancel();
    if (next) {
        timerQueue.after(Clock::seconds(wakeMutePoll), next);
        return;
    }
    // Reached only when the mute is lifted; capture starts again only if wakeEnabled was set at
    // that moment.
    stopWakeRecognition(false);
    if (enabled)
        startWakeCapture();
}
