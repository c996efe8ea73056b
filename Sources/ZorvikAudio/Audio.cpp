// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/Audio.h"

#include "ZorvikAudio/AudioLog.h"
#include "ZorvikCatch/ZorvikCatchException.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"

#include <algorithm>

namespace {

// A platform that cannot play audio clips: every clip counts as unplayable, so speech goes to the system voice.
class NoClipOutput final : public ClipOutput {
public:
    std::shared_ptr<ClipPlayer> makePlayer(const QByteArray&, Finished) override { return nullptr; }
};

} // namespace

std::shared_ptr<Audio> Audio::create(Backends backends, Clock& clock)
{
    return create(std::move(backends), ShortcutSpecs {}, clock);
}

std::shared_ptr<Audio> Audio::create(Backends backends, ShortcutSpecs shortcuts, Clock& clock)
{
    std::shared_ptr<Audio> audio(new Audio(std::move(backends), shortcuts, clock), [](Audio* doomed) {
        // The last owner may be a closure running on one of the object's own queues or on the audio thread.
        if (Main::isMainThread())
            delete doomed;
        else
            Main::post([doomed] { delete doomed; });
    });
    std::weak_ptr<Audio> weak = audio;
    // Set here and not in the constructor, because a weak pointer can be had only once the shared
    // one exists. It is weak because the object owns the input, and a strong one would keep the
    // object alive through its own member.
    audio->input->setConfigurationChangeHandler([weak] {
        if (auto self = weak.lock())
            self->handleConfigurationChange();
    });
    return audio;
}

Audio::Audio(Backends backends, const ShortcutSpecs& shortcuts, Clock& clock)
    : clock(clock)
    , timerQueue(QStringLiteral("com.zorvik.audio.timers"), clock)
    , engineQueue(QStringLiteral("com.zorvik.audio.engine"), clock)
    , micRouter(std::make_shared<Router>())
    , micRing(std::make_shared<MicRing>(micRingSeconds))
    , input(std::move(backends.input))
    , recognizer(std::move(backends.recognizer))
    , permissions(std::move(backends.permissions))
    , vocabulary(backends.vocabulary ? std::move(backends.vocabulary) : std::make_shared<AppVocabulary>())
    , synthesizer(std::move(backends.systemVoice))
    , keyTaps(std::move(backends.keyTaps))
    , accessibilityWatch(std::move(backends.accessibilityWatch))
    , globalFlagsMonitors(std::move(backends.globalFlagsMonitors))
    , localFlagsMonitors(std::move(backends.localFlagsMonitors))
    , wakeClassifiers(std::move(backends.wakeClassifiers))
{
    const QProcessEnvironment env = Env::processEnvironment();
    std::shared_ptr<ClipOutput> clips
        = backends.clipOutput ? std::move(backends.clipOutput) : std::make_shared<NoClipOutput>();
    // Both clip voices play through the same output, so it is copied here and moved only at its
    // last use below.
    remoteVoice = RemoteVoice::create(RemoteVoice::Config::fromEnvironment(env), clips, clock);
    bridgeVoice = BridgeVoice::create(std::move(clips));

    // The monitors exist from the start; they are wired and started at the first key or trigger registration.
    holdBinding = HotkeyBinding::hold(shortcuts.hold, env);
    // Resolved after the hold shortcut, which it takes as an argument so that the two can be
    // compared.
    toggleBinding = HotkeyBinding::toggle(shortcuts.toggle, env, holdBinding);
    if (holdBinding)
        ptt = makeMonitor(*holdBinding);
    if (toggleBinding)
        toggleKey = makeMonitor(*toggleBinding);
}

Audio::~Audio()
{
    // Detached before anything is torn down, so that a device change from here on starts no new
    // engine work.
    input->setConfigurationChangeHandler({});
    if (accessibilityWatch)
        accessibilityWatch->stop();
    std::shared_ptr<WorkItem> retry;
    std::shared_ptr<WorkItem> shortcutRetry;
    std::shared_ptr<PushToTalkMonitor> holdMonitor;
    std::shared_ptr<PushToTalkMonitor> startStopMonitor;
    std::shared_ptr<FlagsMonitor> fallbacks[2];
    {
        // The members are only moved out under the lock. Cancelling and stopping happen after it
        // is released, so a callback that needs the lock at that moment can finish.
        std::lock_guard guard(lock);
        retry = std::move(restartWork);
        shortcutRetry = std::move(armRetry);
        holdMonitor = std::move(ptt);
        startStopMonitor = std::move(toggleKey);
        fallbacks[0] = std::move(globalMonitor);
        fallbacks[1] = std::move(localMonitor);
    }
    if (retry)
        retry->cancel();
    if (shortcutRetry)
        shortcutRetry->cancel();
    for (const auto& monitor : {holdMonitor, startStopMonitor}) {
        if (monitor)
            monitor->stop();
    }
    // The fallback's watchers belong to the main thread, where the voice object always goes away.
    for (auto& fallback : fallbacks)
        fallback.reset();
    // Queued engine work runs before the queue stops; the engine itself stops last.
    engineQueue.sync([this] {
        if (input->isRunning())
            input->stop();
    });
}

// ── Registrations ───────────────────────────────────────────────────────────────────────────────────────────

void Audio::onTrigger(std::function<void()> handler)
{
    {
        std::lock_guard guard(lock);
        triggerHandler = std::move(handler);
    }
    // Called after the inner scope has released the lock: the mutex is not recursive, and
    // installing the shortcuts works on fields that it guards.
    installHotkeyIfNeeded();
}

void Audio::onPartialTranscript(std::function<void(const QString&)> handler)
{
    std::lock_guard guard(lock);
    partialHandler = std::move(handler);
}

void Audio::onMicLevel(std::function<void(float)> handler)
{
    std::lock_guard guard(lock);
    levelHandler = std::move(handler);
}

void Audio::onWakeUnavailable(std::function<void(const QString&)> handler)
{
    std::lock_guard guard(lock);
    wakeUnavailableHandler = std::move(handler);
}

void Audio::onWakeLearning(std::function<void(const WakeClassifiers::News&)> handler)
{
    // Without classifiers the handler is dropped and never called.
    if (wakeClassifiers)
        wakeClassifiers->onNews(std::move(handler));
}

void Audio::onHoldKeyDown(std::function<void()> handler)
{
    {
        std::lock_guard guard(lock);
        holdDownHandler = std::move(handler);
    }
    installHotkeyIfNeeded();
}

void Audio::onHoldKeyUp(std::function<void()> handler)
{
    {
        std::lock_guard guard(lock);
        holdUpHandler = std::move(handler);
    }
    installHotkeyIfNeeded();
}

void Audio::onToggleKey(std::function<void()> handler)
{
    {
        std::lock_guard guard(lock);
        toggleHandler = std::move(handler);
    }
    installHotkeyIfNeeded();
}

Audio::SpeechProvider Audio::speechProvider() const
{
    // Returns a copy, so that the caller can run the provider with the lock released while another
    // thread replaces it.
    std::lock_guard guard(lock);
    return speechProviderField;
}

void Audio::setSpeechProvider(SpeechProvider provider)
{
    std::lock_guard guard(lock);
    speechProviderField = std::move(provider);
}

Audio::TranscriptionProvider Audio::transcriptionProvider() const
{
    std::lock_guard guard(lock);
    return transcriptionProviderField;
}

void Audio::setTranscriptionProvider(TranscriptionProvider provider)
{
    std::lock_guard guard(lock);
    transcriptionProviderField = std::move(provider);
}

// ── Microphone engine ───────────────────────────────────────────────────────────────────────────────────────

bool Audio::perform(EngineCommand command)
{
    Q_ASSERT(!Main::isMainThread());
    bool result = true;
    switch (command.kind) {
    case EngineCommand::Kind::none:
        break;
    case EngineCommand::Kind::start:
        // Two things make a start fail here: performStart returning false, or the queue's sync
        // reporting false, which overrides whatever the result held.
        if (!engineQueue.sync([&] { result = performStart(command.generation); }))
            result = false;
        break;
    case EngineCommand::Kind::stop:
        engineQueue.sync([&] { performStop(command.generation); });
        break;
    }
    return result;
}

QFuture<bool> Audio::performLater(EngineCommand command)
{
    // Nothing to do counts as success and is answered without a trip through the queue.
    if (command.kind == EngineCommand::Kind::none)
        return QtFuture::makeReadyFuture(true);
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    std::weak_ptr<Audio> weak = weak_from_this();
    engineQueue.async([weak, command, promise] {
        bool result = false;
        // If the voice object is gone by the time the command runs, the future still completes,
        // with false, so that no one waits on it forever. A stop yields true even when performStop
        // finds it outdated and leaves the engine alone.
        if (auto self = weak.lock()) {
            if (command.kind == EngineCommand::Kind::start) {
                result = self->performStart(command.generation);
            } else {
                self->performStop(command.generation);
                result = true;
            }
        }
        promise->addResult(result);
        promise->finish();
    });
    return future;
}

bool Audio::performStart(quint64 generation)
{
    const Router::State state = micRouter->state();
    // Commands wait in the queue, so the router may have moved on. A start made for generation 4
    // that runs when the router is at 5 leaves the input untouched. It returns true because a
    // false would make restartEngine schedule a retry for a request nobody has any more.
    if (generation != state.generation || !state.engineExpected)
        return true; // a later request supersedes this one

    const AudioFormat format = input->inputFormat();
    if (!format.isUsable()) {
        const bool noServer = !input->soundServerAnswers();
        bool told = false;
        {
            std::lock_guard guard(lock);
            // The exchange always runs and marks the device as missing. The message is held back
            // only when it was missing before for the same reason: if the sound server stops
            // answering during a long wait for a device, that is logged once more.
            told = std::exchange(inputMissing, true) && soundServerMissing == noServer;
            soundServerMissing = noServer;
        }
        // Said once: the retries go on for as long as there is no device, which may be all day.
        if (!told)
            Log::write(QStringLiteral("[ZorvikAudio] input format not ready (") + AudioLog::decimal(format.sampleRate)
                + QStringLiteral("Hz ") + QString::number(format.channelCount) + QStringLiteral("ch) — ")
                + (noServer ? QStringLiteral("the sound server does not answer; ") : QString())
                + QStringLiteral("skipping start; a retry is scheduled"));
        return false;
    }
    {
        std::lock_guard guard(lock);
        inputMissing = false;
        soundServerMissing = false;
    }

    std::exception_ptr raised;
    const bool tapped = ZorvikCatchException(
        [&] {
            // The tap is replaced even when the engine already runs, because its closure carries
            // the generation by value; the old one would go on delivering under the old number.
            input->removeTap();
            input->installTap(
                tapBufferFrames, [router = micRouter, ring = micRing, generation](const AudioBuffer& buffer) {
                    // The ring is written while the argument is built, so it holds this audio
                    // before any consumer sees the buffer. The closure shares ownership of the
                    // router and the ring and does not touch the voice object, so a late buffer
                    // cannot reach a destroyed one.
                    router->deliver(StreamBuffer {buffer, ring->write(buffer)}, generation);
                });
        },
        &raised);
    if (!tapped) {
        Log::write(QStringLiteral("[ZorvikAudio] installTap raised (") + Log::escaped(exceptionReason(raised))
            + QStringLiteral(") — engine not started; a retry is scheduled"));
        // A failed installation may leave a tap behind. Removing it may raise as well, and that
        // must not replace the plain false that leads to a retry.
        ZorvikCatchException([&] { input->removeTap(); });
        return false;
    }

    // A running engine needed only the new tap.
    if (input->isRunning())
        return true;
    input->prepare();
    if (const auto failure = input->start()) {
        Log::write(QStringLiteral("[ZorvikAudio] engine start failed (") + Log::escaped(failure->description)
            + QStringLiteral(") — a retry is scheduled"));
        // Without this the input would keep a tap although no engine feeds it.
        ZorvikCatchException([&] { input->removeTap(); });
        return false;
    }
    return true;
}

void Audio::performStop(quint64 generation)
{
    const Router::State state = micRouter->state();
    // A newer generation, or a subscriber that arrived since the stop was decided, keeps the engine.
    if (generation != state.generation || state.engineExpected)
        return;
    // The tap comes off even if the engine is not running, so that no closure of an ended
    // generation stays installed.
    input->removeTap();
    if (input->isRunning())
        input->stop();
}

void Audio::restartEngine()
{
    // No generation means that no one wants audio. This also ends a chain of retries: a retry that
    // fires after the last consumer has left stops here.
    const std::optional<quint64> generation = micRouter->restartGeneration();
    if (!generation)
        return;
    std::weak_ptr<Audio> weak = weak_from_this();
    engineQueue.async([weak, generation = *generation] {
        auto self = weak.lock();
        if (!self)
            return;
        // If one of these steps raises, the rest are skipped, but the start below is still tried
        // and decides whether a retry follows.
        ZorvikCatchException([&] {
            self->input->removeTap();
            if (self->input->isRunning())
                self->input->stop();
            self->input->reset();
        });
        // True also covers a start that a newer request has superseded, so that case ends this
        // chain and clears the count too.
        if (self->performStart(generation)) {
            int failures = 0;
            {
                std::lock_guard guard(self->lock);
                failures = std::exchange(self->restartAttempt, 0);
            }
            // Logged only after at least one failure, so an ordinary rebuild stays quiet.
            if (failures > 0)
                Log::write(QStringLiteral("[ZorvikAudio] microphone engine recovered"));
        } else {
            self->scheduleEngineRetry();
        }
    });
}

void Audio::scheduleEngineRetry()
{
    std::weak_ptr<Audio> weak = weak_from_this();
    // The object keeps this item in restartWork, so a strong pointer in the closure would form a
    // cycle.
    auto retry = WorkItem::make([weak] {
        if (auto self = weak.lock())
            self->restartEngine();
    });
    int attempt = 0;
    std::shared_ptr<WorkItem> previous;
    {
        std::lock_guard guard(lock);
        // Counted from 1, so attempts 1 to 6 wait 0.25, 0.5, 1, 2, 4 and 8 s. From the seventh on
        // the delay is fixed without the shift, which would overflow an int if the retries went on
        // long enough.
        attempt = ++restartAttempt;
        // At most one retry is pending: the new one takes the place of the old, which is cancelled
        // once the lock is released.
        previous = std::exchange(restartWork, retry);
    }
    if (previous)
        previous->cancel();
    // 0.25 s doubling per attempt, at most 10 s.
    const double delay = attempt >= 7 ? 10.0 : std::min(10.0, 0.25 * double(1 << (attempt - 1)));
    // Attempts 1, 6, 12, 18 and so on are logged, which at the 10 s ceiling is about one line a
    // minute.
    if (attempt == 1 || attempt % 6 == 0)
        Log::write(QStringLiteral("[ZorvikAudio] engine restart attempt ") + QString::number(attempt)
            + QStringLiteral(" failed — retrying in ") + AudioLog::decimal(delay) + QStringLiteral("s"));
    timerQueue.after(Clock::seconds(delay), retry);
}

void Audio::handleConfigurationChange()
{
    std::shared_ptr<WorkItem> waiting;
    {
        std::lock_guard guard(lock);
        // Changed devices are a new situation: if the coming start fails too, the next wait is
        // 0.25 s again and not the 10 s reached before.
        restartAttempt = 0;
        waiting = std::move(restartWork);
        restartWork.reset();
    }
    // The rebuild below takes the place of the waiting retry, which would otherwise tear the
    // engine down a second time shortly after.
    if (waiting)
        waiting->cancel();
    restartEngine();
    // The wake phrase backs off on a timer of its own, which the engine restart does not shorten.
    retryWakeNow();
}

void Audio::drainQueuesForTesting()
{
    // Timers queue engine work and engine work queues timers; a few rounds settle any chain the voice object
    // builds.
    for (int round = 0; round < 4; ++round) {
        // An empty job returns only after the work queued before it. A due retry runs here and
        // queues its rebuild, which the engine queue runs next; if that fails, its new timer
        // belongs to the following round.
        timerQueue.sync([] {});
        engineQueue.sync([] {});
    }
}
