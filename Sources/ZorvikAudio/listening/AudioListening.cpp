// SPDX-License-Identifier: Apache-2.0

// The listening turn of the voice object: permissions, capture, the recogniser's feed, the end of speech and
// the finish that hands the turn's text back.
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/AudioLog.h"
#include "ZorvikAudio/FutureDone.h"
#include "ZorvikAudio/listening/VoiceCue.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Text.h"

#include <QCoro/QCoroFuture>

#include <cmath>

namespace {

double silenceGapFor(Audio::CaptureMode mode, bool afterSpeech)
{
    switch (mode) {
    case Audio::CaptureMode::wake:
        return afterSpeech ? Audio::silenceGap : Audio::wakeOpenGap;
    case Audio::CaptureMode::tap:
        return afterSpeech ? Audio::manualPauseGap : Audio::manualOpenGap;
    case Audio::CaptureMode::hold:
        break;
    }
    return 0;
}

double hardStopFor(Audio::CaptureMode mode)
{
    switch (mode) {
    case Audio::CaptureMode::wake:
        return Audio::maxUtterance;
    case Audio::CaptureMode::tap:
        return Audio::manualMaxUtterance;
    case Audio::CaptureMode::hold:
        break;
    }
    return Audio::holdMaxUtterance;
}

} // namespace

QCoro::Task<QString> Audio::listenOnce()
{
    // Held for the whole turn: a turn in flight keeps its voice object.
    auto self = shared_from_this();
    // The application never talks over the user.
    silenceVoices();

    const Permissions::SpeechAuthorization speech = co_await withFallback(
        permissions->requestSpeechAuthorization(), Permissions::SpeechAuthorization::notDetermined);
    if (speech != Permissions::SpeechAuthorization::authorized)
        co_return QString();
    const bool recordingAllowed = co_await withFallback(permissions->requestRecordPermission(), false);
    if (!recordingAllowed)
        co_return QString();
    if (!recognizer || !recognizer->isAvailable())
        co_return QString();
    // The application names are read once per process, on a worker thread, never under the lock.
    const QStringList keyterms = co_await withFallback(vocabulary->terms(), AppVocabulary::seed());
    co_return co_await beginCapture(keyterms);
}

QCoro::Task<QString> Audio::beginCapture(QStringList keyterms)
{
    const bool onDeviceSupported = recognizer->supportsOnDeviceRecognition();
    const bool serverAllowed = Env::value(QStringLiteral("HALVO_DICTATION_SERVER")) == QStringLiteral("1");

    auto continuation = std::make_shared<QPromise<QString>>();
    continuation->start();
    // Settled by the turn's finish; a turn torn down before it settles gives "".
    QFuture<QString> text = withFallback(continuation->future(), QString());

    quint64 turn = 0;
    bool releasePending = false;
    bool keepsAudio = false;
    std::shared_ptr<RecognitionRequest> request;
    {
        std::lock_guard guard(lock);
        if (isCapturing)
            co_return QString(); // the turn already running is not disturbed
        turn = ++turnNumber;
        isCapturing = true;
        captureMode = std::exchange(nextCaptureMode, CaptureMode::tap);
        releasePending = captureMode == CaptureMode::hold && pendingHoldRelease;
        pendingHoldRelease = false;
        // A wake-mode turn begins where the phrase ended: what was said while the turn opened is part of it.
        turnReplayFrom = captureMode == CaptureMode::wake ? wakePhraseEnd : std::nullopt;
        wakePhraseEnd.reset();
        lastPartial.clear();
        capturedBuffers.clear();
        capturedFrames = 0;
        // A transcription still pending belongs to an earlier turn and must never be taken by this one.
        pendingWhisper.reset();
        turnFeedActive = true;
        keepsAudio = bool(transcriptionProviderField);

        RecognitionOptions options;
        options.shouldReportPartialResults = true;
        const QString name = Text::capitalized(wakeName);
        options.contextualStrings = QStringList {name, QStringLiteral("Hey ") + name} + keyterms;
        options.requiresOnDeviceRecognition = !serverAllowed && onDeviceSupported;
        request = std::make_shared<RecognitionRequest>(std::move(options));
        pendingRequest = request;
        pendingContinuation = continuation;
    }

    std::weak_ptr<Audio> weak = weak_from_this();
    auto [token, command] = micRouter->subscribe([weak, turn, keepsAudio, request](const StreamBuffer& buffer) {
        if (auto self = weak.lock())
            self->handleTapBuffer(buffer, turn, keepsAudio, request);
    });
    {
        std::lock_guard guard(lock);
        if (turn == turnNumber && isCapturing)
            captureToken = token;
        else
            command = micRouter->unsubscribe(token); // finished meanwhile: leave at once
    }
    // The turn subscribed first, so the engine keeps running if the wake phrase had it running.
    stopWakeRecognition(true);

    const bool started = co_await withFallback(performLater(command), false);
    if (!started) {
        finish(QString(), turn);
        co_return co_await text;
    }

    {
        std::lock_guard guard(lock);
        if (turn != turnNumber || !isCapturing)
            co_return co_await text; // finished while the microphone opened
    }
    VoiceCue::micOpen();

    auto task = recognizer->recognitionTask(request,
        [weak, turn](const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error) {
            if (auto self = weak.lock())
                self->handleRecognition(result, error, turn);
        });
    bool stale = false;
    {
        std::lock_guard guard(lock);
        if (turn == turnNumber && isCapturing)
            pendingTask = task;
        else
            stale = true;
    }
    if (stale) {
        task->cancel();
        co_return co_await text;
    }

    scheduleSilenceEnd(false, turn);
    scheduleHardStop(turn);
    if (releasePending)
        stopFeeding(turn);
    co_return co_await text;
}

void Audio::handleTapBuffer(
    const StreamBuffer& buffer, quint64 turn, bool keepsAudio, const std::shared_ptr<RecognitionRequest>& request)
{
    std::optional<quint64> replayFrom;
    {
        std::lock_guard guard(lock);
        if (!turnFeedActive || turn != turnNumber)
            return;
        replayFrom = std::exchange(turnReplayFrom, std::nullopt);
    }
    // The turn's first buffer: first what the ring kept from the phrase's end up to this buffer. Both come on the
    // audio thread, in the stream's order, so nothing is heard twice and nothing falls between them.
    if (replayFrom && *replayFrom < buffer.position) {
        const AudioBuffer before = micRing->read(*replayFrom, buffer.position);
        const quint64 from = buffer.position - before.frameLength();
        const double rate = buffer.audio.format().sampleRate;
        Log::write(QStringLiteral("[ZorvikAudio] the turn starts at the wake phrase's end: %1s said while it opened")
                       .arg(AudioLog::decimal(double(before.frameLength()) / rate))
            + (from > *replayFrom ? QStringLiteral(" (the %1s before were no longer kept)")
                                        .arg(AudioLog::decimal(double(from - *replayFrom) / rate))
                                  : QString()));
        if (before.frameLength() > 0) {
            request->append(before, from);
            if (keepsAudio)
                stash(before, turn);
        }
    }
    request->append(buffer.audio, buffer.position);
    reportLevel(buffer.audio);
    if (keepsAudio)
        stash(buffer.audio, turn);
}

void Audio::reportLevel(const AudioBuffer& buffer)
{
    std::function<void(float)> handler;
    {
        std::lock_guard guard(lock);
        handler = levelHandler;
    }
    if (!handler || buffer.frameLength() == 0 || buffer.format().channelCount <= 0)
        return;
    double sum = 0;
    for (quint32 frame = 0; frame < buffer.frameLength(); ++frame) {
        const double sample = buffer.sample(frame, 0);
        sum += sample * sample;
    }
    handler(float(std::sqrt(sum / buffer.frameLength())));
}

void Audio::handleRecognition(
    const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error, quint64 turn)
{
    if (result) {
        updatePartial(result->formattedText, turn);
        if (result->isFinal) {
            finish(result->formattedText, turn);
            return;
        }
        scheduleSilenceEnd(true, turn);
    }
    if (error)
        finishWithLastPartial(turn);
}

void Audio::updatePartial(const QString& text, quint64 turn)
{
    std::function<void(const QString&)> handler;
    {
        std::lock_guard guard(lock);
        if (turn != turnNumber || !isCapturing)
            return; // a late result of an earlier turn
        lastPartial = text;
        handler = partialHandler;
    }
    if (handler)
        handler(text);
}

void Audio::scheduleSilenceEnd(bool afterSpeech, quint64 turn)
{
    std::weak_ptr<Audio> weak = weak_from_this();
    auto work = WorkItem::make([weak, turn] {
        if (auto self = weak.lock())
            self->stopFeeding(turn);
    });
    double gap = 0;
    std::shared_ptr<WorkItem> previous;
    {
        std::lock_guard guard(lock);
        if (turn != turnNumber || !isCapturing)
            return;
        gap = silenceGapFor(captureMode, afterSpeech);
        if (gap <= 0)
            return; // a hold turn ends when its key comes up
        previous = std::exchange(silenceWork, work);
    }
    if (previous)
        previous->cancel();
    timerQueue.after(Clock::seconds(gap), work);
}

void Audio::scheduleHardStop(quint64 turn)
{
    std::weak_ptr<Audio> weak = weak_from_this();
    auto work = WorkItem::make([weak, turn] {
        if (auto self = weak.lock())
            self->stopFeeding(turn);
    });
    double limit = 0;
    std::shared_ptr<WorkItem> previous;
    {
        std::lock_guard guard(lock);
        if (turn != turnNumber || !isCapturing)
            return;
        limit = hardStopFor(captureMode);
        previous = std::exchange(maxWork, work);
    }
    if (previous)
        previous->cancel();
    timerQueue.after(Clock::seconds(limit), work);
}

void Audio::stopListening()
{
    stopFeeding();
}

void Audio::stopFeeding(std::optional<quint64> onlyTurn)
{
    quint64 turn = 0;
    std::shared_ptr<RecognitionRequest> request;
    TranscriptionProvider provider;
    BufferList kept;
    std::shared_ptr<QPromise<std::optional<QString>>> whisper;
    {
        std::lock_guard guard(lock);
        if (!isCapturing) {
            turnFeedActive = false;
            return;
        }
        if (onlyTurn && *onlyTurn != turnNumber)
            return; // a timer of an earlier turn
        const bool wasActive = std::exchange(turnFeedActive, false);
        if (!wasActive)
            return;
        turn = turnNumber;
        request = pendingRequest;
        provider = transcriptionProviderField;
        if (provider && !capturedBuffers.empty()) {
            kept = capturedBuffers;
            // Recorded before the lock is released, so that the finish of this turn always finds it.
            whisper = std::make_shared<QPromise<std::optional<QString>>>();
            whisper->start();
            pendingWhisper = whisper->future();
        }
    }

    if (request)
        request->endAudio();
    VoiceCue::sent();
    if (whisper)
        startTranscription(whisper, std::move(provider), std::move(kept));

    // If the recogniser never delivers its final text, the turn ends with what it heard so far.
    std::weak_ptr<Audio> weak = weak_from_this();
    timerQueue.after(Clock::seconds(safetyFinishDelay), [weak, turn] {
        if (auto self = weak.lock())
            self->finishWithLastPartial(turn);
    });
}

void Audio::finishWithLastPartial(quint64 turn)
{
    QString text;
    {
        std::lock_guard guard(lock);
        if (turn != turnNumber)
            return;
        text = lastPartial;
    }
    finish(text, turn);
}

void Audio::finish(const QString& text, std::optional<quint64> onlyTurn)
{
    std::shared_ptr<QPromise<QString>> continuation;
    std::shared_ptr<RecognitionRequest> request;
    std::shared_ptr<RecognitionTask> task;
    std::shared_ptr<WorkItem> silence;
    std::shared_ptr<WorkItem> hardStop;
    std::optional<QFuture<std::optional<QString>>> whisper;
    std::optional<Router::Token> token;
    BufferList kept;
    TranscriptionProvider provider;
    bool wakeWanted = false;
    {
        std::lock_guard guard(lock);
        if (!pendingContinuation || (onlyTurn && *onlyTurn != turnNumber))
            return; // already finished, or a late finish of an earlier turn
        continuation = std::exchange(pendingContinuation, nullptr);
        request = std::exchange(pendingRequest, nullptr);
        task = std::exchange(pendingTask, nullptr);
        silence = std::exchange(silenceWork, nullptr);
        hardStop = std::exchange(maxWork, nullptr);
        whisper = std::exchange(pendingWhisper, std::nullopt);
        token = std::exchange(captureToken, std::nullopt);
        kept = std::exchange(capturedBuffers, {});
        capturedFrames = 0;
        provider = transcriptionProviderField;
        turnFeedActive = false;
        isCapturing = false;
        wakeWanted = wakeEnabled;
    }

    if (silence)
        silence->cancel();
    if (hardStop)
        hardStop->cancel();
    if (request)
        request->endAudio();
    if (task)
        task->cancel();
    // The wake phrase subscribes again before the turn leaves, so the engine keeps running.
    if (wakeWanted)
        startWakeCapture();
    if (token) {
        // Queued rather than awaited: the finish may run on the main thread, and the engine queue keeps the
        // stop in order with any later start.
        performLater(micRouter->unsubscribe(*token));
    }
    handOff(std::move(continuation), text, std::move(whisper), std::move(provider), std::move(kept));
}

bool Audio::isListening() const
{
    std::lock_guard guard(lock);
    return isCapturing;
}

void Audio::beginHoldTurn()
{
    std::function<void()> trigger;
    {
        std::lock_guard guard(lock);
        if (holdTurnPending || isCapturing)
            return;
        holdTurnPending = true;
        pendingHoldRelease = false;
        nextCaptureMode = CaptureMode::hold;
        trigger = triggerHandler;
    }
    if (trigger)
        trigger();
}

void Audio::endHoldTurn()
{
    bool endFeed = false;
    {
        std::lock_guard guard(lock);
        if (holdTurnPending) {
            holdTurnPending = false;
            pendingHoldRelease = !isCapturing;
            endFeed = isCapturing;
        } else {
            pendingHoldRelease = false;
            endFeed = isCapturing && captureMode == CaptureMode::hold;
        }
    }
    if (endFeed)
        stopFeeding();
}
