// SPDX-License-Identifier: Apache-2.0

// The wake phrase of the voice object: a continuous recognition on the machine itself that listens for "hey"
// and the assistant's name, fires the trigger, and is restarted after errors and detections and recycled
// every 55 s. Muted while the application itself speaks (AudioSpeech.cpp).
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/AudioLog.h"
#include "ZorvikAudio/Characters.h"
#include "ZorvikAudio/FutureDone.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Text.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString unavailableSentence = QStringLiteral(
    "Wake word is off: no English speech model is installed for on-device recognition (the pocketsphinx-en-us "
    "package), and Zorvik won't send your microphone anywhere else.");

const QString noMicrophoneSentence
    = QStringLiteral("Zorvik can't find a microphone — the wake word will start listening once one is available.");
const QString noSoundServerSentence = QStringLiteral(
    "Zorvik can't reach the sound server, so it can't hear you — the wake word will start listening once the "
    "sound server runs.");

// A microphone that does not start is tried again after 0.4 s, then twice as long each time, at most a minute:
// a device or sound server that appears is noticed at once anyway (see retryWakeNow).
constexpr double firstWakeRetry = 0.4;
constexpr double longestWakeRetry = 60;
// Consecutive failed starts before the user is told that there is no microphone (about 6 s of trying).
constexpr int failedStartsBeforeTelling = 4;

bool isLetter(const QString& character)
{
    const auto codePoints = character.toUcs4();
    return !codePoints.isEmpty() && QChar::isLetter(codePoints.front());
}

// The words of a transcript: runs of letters, in lower case; digits, blanks and punctuation all separate.
std::vector<QStringList> wordsOf(const QString& heard)
{
    std::vector<QStringList> words;
    QStringList current;
    for (const QString& character : userCharacters(Text::lowercased(heard))) {
        if (isLetter(character)) {
            current.append(character);
        } else if (!current.isEmpty()) {
            words.push_back(std::exchange(current, {}));
        }
    }
    if (!current.isEmpty())
        words.push_back(current);
    return words;
}

int levenshtein(const QStringList& a, const QStringList& b)
{
    std::vector<int> previous(size_t(b.size()) + 1);
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[size_t(j)] = std::min({previous[size_t(j)] + 1, row[size_t(j - 1)] + 1, substitution});
        }
        std::swap(previous, row);
    }
    return previous.back();
}

// Spellings a recogniser commonly writes for the built-in name and that are too far from it by edit distance
// alone ("zorrovich", "zarvikson"): a second letter "o" or "a" and the group "rv" or "rov".
bool looksLikeDefaultName(const QStringList& candidate)
{
    if (candidate.size() < 2 || (candidate[1] != u"o" && candidate[1] != u"a"))
        return false;
    const QString joined = candidate.join(QString());
    return joined.contains(u"rv") || joined.contains(u"rov");
}

const QString defaultName = QStringLiteral("zorvik");

} // namespace

// ── Matching ────────────────────────────────────────────────────────────────────────────────────────────────

int Audio::editDistance(const QString& a, const QString& b)
{
    return levenshtein(userCharacters(a), userCharacters(b));
}

bool Audio::matchesWake(const QString& heard, const QString& name)
{
    const QStringList wanted = userCharacters(Text::lowercased(name));
    if (wanted.isEmpty())
        return false;
    const int threshold = wanted.size() > 5 ? 3 : wanted.size() == 5 ? 2 : 1;
    const std::vector<QStringList> words = wordsOf(heard);
    const QStringList hey {QStringLiteral("h"), QStringLiteral("e"), QStringLiteral("y")};

    for (size_t i = 0; i < words.size(); ++i) {
        QStringList candidate;
        if (words[i] == hey && i + 1 < words.size()) {
            candidate = words[i + 1];
            // A name heard as two pieces ("zor vik").
            if (candidate.size() < 5 && i + 2 < words.size() && words[i + 2].size() <= 3)
                candidate += words[i + 2];
        } else if (words[i].size() >= 5 && words[i].mid(0, 3) == hey) {
            candidate = words[i].mid(3); // "heyzorvik"
        } else {
            continue;
        }
        if (candidate.isEmpty() || candidate.front() != wanted.front())
            continue;
        if (levenshtein(candidate, wanted) <= threshold)
            return true;
        if (wanted.join(QString()) == defaultName && looksLikeDefaultName(candidate))
            return true;
    }
    return false;
}

// ── Switching on and off ────────────────────────────────────────────────────────────────────────────────────

void Audio::enableWakeWord()
{
    {
        std::lock_guard guard(lock);
        wakeEnabled = true;
        wakeUnavailableReported = false;
    }
    std::weak_ptr<Audio> weak = weak_from_this();
    whenFinished(
        permissions->requestSpeechAuthorization(), [weak](std::optional<Permissions::SpeechAuthorization> speech) {
            auto self = weak.lock();
            if (!self)
                return;
            whenFinished(self->permissions->requestRecordPermission(), [weak, speech](std::optional<bool> granted) {
                auto self = weak.lock();
                if (!self)
                    return;
                Log::write(QStringLiteral("[ZorvikAudio][wake] arming — speechAuth=")
                    + QString::number(int(speech.value_or(Permissions::SpeechAuthorization::notDetermined)))
                    + QStringLiteral(" (3=authorized) micGranted=")
                    + (granted.value_or(false) ? QStringLiteral("true") : QStringLiteral("false")));
                self->startWakeCapture();
            });
        });
}

void Audio::disableWakeWord()
{
    {
        std::lock_guard guard(lock);
        wakeEnabled = false;
    }
    stopWakeRecognition(true);
}

void Audio::setWakeName(const QString& name)
{
    const QString lowered = Text::lowercased(Text::trimmed(name));
    if (lowered.isEmpty())
        return;
    bool enabled = false;
    {
        std::lock_guard guard(lock);
        wakeName = lowered;
        enabled = wakeEnabled;
    }
    // The new name's phrases take effect with a fresh recognition.
    stopWakeRecognition(false);
    if (enabled)
        startWakeCapture();
}

// ── Recognition ─────────────────────────────────────────────────────────────────────────────────────────────

void Audio::startWakeCapture()
{
    quint64 epoch = 0;
    bool needsSubscription = false;
    QString name;
    {
        std::lock_guard guard(lock);
        if (!wakeEnabled || isCapturing || wakeCapturing)
            return;
        wakeCapturing = true;
        epoch = ++wakeEpoch;
        needsSubscription = !wakeToken;
        name = wakeName;
    }

    if (!recognizer || !recognizer->isAvailable()) {
        Log::write(QStringLiteral("[ZorvikAudio][wake] recognizer unavailable (nil=")
            + (recognizer ? QStringLiteral("false") : QStringLiteral("true")) + QStringLiteral(") — wake word OFF"));
        {
            std::lock_guard guard(lock);
            wakeCapturing = false;
        }
        releaseWakeConsumer();
        return;
    }
    if (!recognizer->supportsOnDeviceRecognition()) {
        bool report = false;
        std::function<void(const QString&)> handler;
        {
            std::lock_guard guard(lock);
            wakeCapturing = false;
            // Said once per enable: every finished turn and every end of a mute tries again.
            report = !std::exchange(wakeUnavailableReported, true);
            handler = wakeUnavailableHandler;
        }
        if (report)
            Log::write(QStringLiteral("[ZorvikAudio][wake] on-device speech recognition is unavailable for ")
                + recognizer->localeIdentifier()
                + QStringLiteral(" — wake word OFF. It will not listen at all rather than send this room's audio to "
                                 "a server."));
        releaseWakeConsumer();
        if (report && handler)
            handler(unavailableSentence);
        return;
    }

    int failures = 0;
    {
        std::lock_guard guard(lock);
        failures = wakeStartFailures;
    }
    // While the microphone keeps failing, the line waits for the start that works.
    if (failures == 0)
        Log::write(QStringLiteral("[ZorvikAudio][wake] listening for the wake phrase"));
    RecognitionOptions options;
    options.shouldReportPartialResults = true;
    options.requiresOnDeviceRecognition = true;
    options.listensForPhrasesOnly = true;
    const QString capitalised = Text::capitalized(name);
    options.contextualStrings
        = QStringList {capitalised, QStringLiteral("Hey ") + capitalised, QStringLiteral("hey ") + capitalised};
    auto request = std::make_shared<RecognitionRequest>(std::move(options));
    {
        std::lock_guard guard(lock);
        wakeRequest = request;
    }

    if (!needsSubscription) {
        beginWakeRecognition(epoch, request);
        return;
    }
    std::weak_ptr<Audio> weak = weak_from_this();
    auto [token, command] = micRouter->subscribe([weak](const StreamBuffer& buffer) {
        auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<RecognitionRequest> listening;
        {
            std::lock_guard guard(self->lock);
            if (!self->wakeMuted)
                listening = self->wakeRequest;
        }
        if (listening)
            listening->append(buffer.audio, buffer.position);
    });
    {
        std::lock_guard guard(lock);
        wakeToken = token;
    }
    whenFinished(performLater(command), [weak, epoch, request](std::optional<bool> started) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!started.value_or(false)) {
            self->stopWakeRecognition(true);
            self->wakeStartFailed();
            return;
        }
        int failed = 0;
        {
            std::lock_guard guard(self->lock);
            failed = std::exchange(self->wakeStartFailures, 0);
            self->wakeRetryAtOnce = false;
        }
        if (failed > 0)
            Log::write(QStringLiteral("[ZorvikAudio][wake] the microphone started after %1 failed starts — listening "
                                      "for the wake phrase")
                           .arg(failed));
        self->beginWakeRecognition(epoch, request);
    });
}

void Audio::beginWakeRecognition(quint64 epoch, const std::shared_ptr<RecognitionRequest>& request)
{
    {
        std::lock_guard guard(lock);
        if (wakeEpoch != epoch)
            return; // stopped while the microphone opened; the stop already tidied up
    }
    std::weak_ptr<Audio> weak = weak_from_this();
    auto task = recognizer->recognitionTask(request,
        [weak, epoch](const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error) {
            if (auto self = weak.lock())
                self->handleWakeResult(result, error, epoch);
        });
    bool current = false;
    bool enabled = true;
    {
        std::lock_guard guard(lock);
        current = wakeEpoch == epoch;
        if (current) {
            wakeTask = task;
        } else {
            enabled = wakeEnabled;
            if (wakeRequest == request)
                wakeRequest.reset();
        }
    }
    if (current) {
        scheduleWakeRecycle(epoch);
        return;
    }
    task->cancel();
    request->endAudio();
    if (!enabled)
        releaseWakeConsumer();
}

void Audio::handleWakeResult(
    const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error, quint64 epoch)
{
    {
        std::lock_guard guard(lock);
        if (wakeEpoch != epoch)
            return;
    }
    if (result) {
        const QString transcript = result->formattedText;
        bool fresh = false;
        bool muted = false;
        QString name;
        {
            std::lock_guard guard(lock);
            fresh = !transcript.isEmpty() && transcript != lastWakeHeard;
            if (fresh)
                lastWakeHeard = transcript;
            muted = wakeMuted;
            name = wakeName;
        }
        if (fresh)
            Log::write(QStringLiteral("[ZorvikAudio][wake] heard: ") + Log::escaped(Text::suffix(transcript, 60)));
        if (!muted && matchesWake(transcript, name)) {
            onWakeDetected(result->phraseEnd);
            return;
        }
    }
    if (error) {
        Log::write(QStringLiteral("[ZorvikAudio][wake] recognition ended (") + QString::number(error->code)
            + QStringLiteral(") — recycling"));
        stopWakeRecognition(false);
        scheduleWakeRestart(0.4);
    }
}

void Audio::onWakeDetected(std::optional<quint64> phraseEnd)
{
    Log::write(QStringLiteral("[ZorvikAudio][wake] wake phrase detected"));
    // A recogniser that cannot place the phrase: the turn begins with what came after the detection.
    const quint64 turnStart = phraseEnd.value_or(micRing->end());
    std::shared_ptr<RecognitionRequest> request;
    std::shared_ptr<RecognitionTask> task;
    std::shared_ptr<WorkItem> recycle;
    std::function<void()> trigger;
    {
        std::lock_guard guard(lock);
        if (!wakeCapturing)
            return; // a stop came first
        ++wakeEpoch;
        request = std::exchange(wakeRequest, nullptr);
        task = std::exchange(wakeTask, nullptr);
        recycle = std::exchange(wakeRecycleWork, nullptr);
        wakeCapturing = false;
        nextCaptureMode = CaptureMode::wake;
        wakePhraseEnd = turnStart;
        trigger = triggerHandler;
    }
    if (recycle)
        recycle->cancel();
    if (request)
        request->endAudio();
    if (task)
        task->cancel();
    if (trigger)
        trigger();
    // The subscription stays; the turn the trigger starts drops it when its capture begins.
    scheduleWakeRestart(3.0);
}

void Audio::stopWakeRecognition(bool releaseConsumer)
{
    std::shared_ptr<RecognitionRequest> request;
    std::shared_ptr<RecognitionTask> task;
    std::shared_ptr<WorkItem> recycle;
    {
        std::lock_guard guard(lock);
        ++wakeEpoch;
        request = std::exchange(wakeRequest, nullptr);
        task = std::exchange(wakeTask, nullptr);
        recycle = std::exchange(wakeRecycleWork, nullptr);
        wakeCapturing = false;
    }
    if (recycle)
        recycle->cancel();
    if (request)
        request->endAudio();
    if (task)
        task->cancel();
    if (releaseConsumer)
        releaseWakeConsumer();
}

void Audio::releaseWakeConsumer()
{
    std::optional<Router::Token> token;
    {
        std::lock_guard guard(lock);
        token = std::exchange(wakeToken, std::nullopt);
    }
    // Queued rather than awaited: callers include the main thread. The engine stops when nobody listens.
    if (token)
        performLater(micRouter->unsubscribe(*token));
}

void Audio::wakeStartFailed()
{
    int failures = 0;
    bool noServer = false;
    bool atOnce = false;
    std::function<void(const QString&)> handler;
    {
        std::lock_guard guard(lock);
        failures = ++wakeStartFailures;
        noServer = soundServerMissing;
        handler = wakeUnavailableHandler;
        atOnce = std::exchange(wakeRetryAtOnce, false);
    }
    // Without a sound server every start fails at once: the retries back off instead of spinning. A start that
    // was under way when a server or device appeared may have looked before it came: the next one does not wait.
    const double delay = atOnce
        ? 0.0
        : std::min(longestWakeRetry, firstWakeRetry * std::pow(2.0, std::min(failures - 1, 8)));
    if (failures == failedStartsBeforeTelling) {
        Log::write(QStringLiteral("[ZorvikAudio][wake] the microphone did not start %1 times — retrying every %2s at "
                                  "most, and at once when a sound server or microphone appears")
                       .arg(failures)
                       .arg(AudioLog::decimal(longestWakeRetry)));
        if (handler)
            handler(noServer ? noSoundServerSentence : noMicrophoneSentence);
    }
    scheduleWakeRestart(delay);
}

void Audio::scheduleWakeRestart(double delay)
{
    std::weak_ptr<Audio> weak = weak_from_this();
    auto restart = WorkItem::make([weak] {
        if (auto self = weak.lock())
            self->startWakeCapture();
    });
    std::shared_ptr<WorkItem> previous;
    {
        std::lock_guard guard(lock);
        previous = std::exchange(wakeRestartWork, restart);
    }
    // One restart pending at most: a start made meanwhile from elsewhere (the end of a turn or of speech) that
    // fails again must not leave a second chain of retries running beside the first.
    if (previous)
        previous->cancel();
    timerQueue.after(Clock::seconds(delay), restart);
}

void Audio::retryWakeNow()
{
    std::weak_ptr<Audio> weak = weak_from_this();
    // Off the caller's thread: the sound server's own thread tells of its devices.
    timerQueue.async([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        std::shared_ptr<WorkItem> pending;
        {
            std::lock_guard guard(self->lock);
            if (self->wakeStartFailures == 0)
                return; // listening, or not trying: nothing waits
            if (self->wakeCapturing) {
                self->wakeRetryAtOnce = true; // a start is under way; should it fail, the next one is now
                return;
            }
            pending = std::exchange(self->wakeRestartWork, nullptr);
        }
        if (pending)
            pending->cancel();
        self->startWakeCapture();
    });
}

void Audio::scheduleWakeRecycle(quint64 epoch)
{
    std::weak_ptr<Audio> weak = weak_from_this();
    auto work = WorkItem::make([weak, epoch] {
        if (auto self = weak.lock())
            self->recycleWake(epoch);
    });
    std::shared_ptr<WorkItem> previous;
    {
        std::lock_guard guard(lock);
        previous = std::exchange(wakeRecycleWork, work);
    }
    if (previous)
        previous->cancel();
    timerQueue.after(Clock::seconds(wakeRecycleInterval), work);
}

void Audio::recycleWake(quint64 epoch)
{
    std::shared_ptr<RecognitionRequest> request;
    std::shared_ptr<RecognitionTask> task;
    {
        std::lock_guard guard(lock);
        if (wakeEpoch != epoch || !wakeCapturing || !wakeEnabled)
            return;
        ++wakeEpoch;
        wakeCapturing = false;
        wakeRecycleWork.reset();
        request = std::exchange(wakeRequest, nullptr);
        task = std::exchange(wakeTask, nullptr);
    }
    if (request)
        request->endAudio();
    if (task)
        task->cancel();
    // The microphone subscription stays.
    startWakeCapture();
}
