// SPDX-License-Identifier: Apache-2.0

// The turn loop: from a trigger through listening, the lane, the brain's reply (with the filler and the live
// guide points beside the request) and the wait for the voice, to the HUD's rest and a possible hand-off.
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/realtime/RealtimeHandoff.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikAudio/speech/TurnFiller.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikBridge/LaneRouter.h"
#include "ZorvikBridge/records/TurnOrigin.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Text.h"

#include <QCoro/QCoroFuture>
#include <QRandomGenerator>

namespace {

const QStringList fillers {QStringLiteral("On it."), QStringLiteral("Working on it."), QStringLiteral("One sec."),
    QStringLiteral("Let me get that.")};
const QString cannotReach = QStringLiteral("Can't reach Zorvik's brain.");
const QString unreadableAnswer = QStringLiteral("Sorry, my brain answered something I couldn't read.");
const QString answerTooLarge = QStringLiteral("Sorry, my brain's answer was too large for me to read.");

constexpr double fillerTick = 0.15;
constexpr double livePointPause = 0.15;
constexpr double emptyTurnRest = 0.8;
constexpr double speechSettle = 0.3;
constexpr double speechPoll = 0.2;
constexpr double speechLimit = 30;
constexpr double apologyLimit = 8;
constexpr double apologyRest = 0.4;
constexpr double turnRest = 0.5;

} // namespace

void AppCoordinator::beginTurn(const std::optional<QString>& text, bool fromTutorial, std::optional<TurnSource> source)
{
    if (!firstRunGate.allowsTurn(fromTutorial))
        return;
    // The user wants the assistant's attention: the previous reply's actions stop here.
    interruptActions();
    if (!text) {
        if (realtimeLive) {
            stopRealtime(true);
            return;
        }
        if (pinnedLane == VoiceLane::realtime && realtimeAvailable) {
            startRealtime(false, true, RealtimeSessionKind::explicit_);
            return;
        }
        if (audio->isListening()) {
            // A second press ends listening; the turn in flight goes on with what was heard.
            audio->stopListening();
            return;
        }
    }
    if (turnInFlight)
        return;
    if (source)
        turnSource = *source;
    startTurnTask(text);
}

void AppCoordinator::submitText(const QString& text)
{
    // While the brain is down a typed question cannot be asked: it goes back into the ask field instead of
    // going nowhere, the user reads why, and the brain is tried again quietly.
    if (brainStatus.isDown()) {
        if (notchDashboard)
            notchDashboard->keepQuestion(text);
        showBrainError(brainStatus.reason);
        if (!reconnecting)
            reconnect(false);
        return;
    }
    if (firstRunGate.stage != FirstRunGate::Stage::open)
        return;
    interruptActions();
    // The ask field has already let go of the text: it waits for the turn in flight, shown as waiting, rather
    // than being lost.
    if (turnInFlight) {
        typedWaiting.append(text);
        showWaiting();
        Log::write(QStringLiteral("[ZorvikApp] typed question waits for the turn in flight"));
        return;
    }
    turnSource = TurnSource::typed;
    startTurnTask(text);
}

void AppCoordinator::askWaiting()
{
    // Not into a brain that is being brought back (the reconnect asks them when it ends) or that is down: they
    // stay waiting, and shown, until it is back.
    if (typedWaiting.isEmpty() || turnInFlight || reconnecting || brainStatus.isDown())
        return;
    const QString next = typedWaiting.takeFirst();
    showWaiting();
    submitText(next);
}

void AppCoordinator::showWaiting()
{
    if (notchDashboard)
        notchDashboard->setQueued(typedWaiting);
}

void AppCoordinator::startTurnTask(std::optional<QString> text)
{
    turnInFlight = true;
    nudgeInFlight = false;
    [](QPointer<AppCoordinator> self, std::optional<QString> typed) -> QCoro::Task<> {
        co_await self->runTurn(std::move(typed));
        if (!self)
            co_return;
        self->turnInFlight = false;
        self->askWaiting();
    }(this, std::move(text));
}

QCoro::Task<> AppCoordinator::runTurn(std::optional<QString> typed)
{
    const QPointer<AppCoordinator> self(this);

    // 1.
    const TurnSource source = turnSource;
    turnSource = TurnSource::wakeWord;

    // 2. A known-dead brain is revived quietly; the turn carries on.
    if (brainStatus.isDown() && !reconnecting)
        reconnect(false);

    // 3.
    presentHUD();

    // 4.
    QString heard;
    if (typed) {
        heard = *typed;
    } else {
        setState(HUD::State::listening);
        setCaption(QString());
        heard = co_await audio->listenOnce();
        if (!self)
            co_return;
    }

    // 5.
    const QString text = Text::trimmed(heard);
    if (text.isEmpty()) {
        setState(HUD::State::idle);
        co_await hide(emptyTurnRest);
        co_return;
    }

    // 6.
    const VoiceLane lane = pinnedLane.value_or(LaneRouter::route(text));
    Log::write(QStringLiteral("[ZorvikApp][lane] %1 — %2 chars").arg(rawValue(lane)).arg(Text::length(text)));

    // 7.
    setState(HUD::State::thinking);
    setCaption(text);
    cursorOrb->clearPoints();
    cursorOrb->caption(text, false);
    guidePoints.beginTurn();

    // 8. A live, idle realtime session takes the text itself.
    if (lane == VoiceLane::realtime && realtimeLive && realtimeVoice->answer(text)) {
        Log::write(QStringLiteral("[ZorvikApp][lane] realtime answered directly — no brain hop"));
        co_return;
    }

    // 9.–10.
    turnFiller = startFiller();
    turnPoints = startLivePoints();
    // Named, not a temporary: GCC 12 destroys temporaries of a co_await expression twice.
    const BrainRequest request {text, true, TurnOrigin::user};
    const CommandOutcome outcome = co_await bridge->command(request);
    if (!self)
        co_return;
    stopTurnTasks();

    if (!outcome) {
        co_await runFailurePath(outcome.error());
        co_return;
    }

    // 11.
    co_await applyReply(outcome.reply());
    if (!self)
        co_return;
    co_await hideAfterSpeaking();
    if (!self)
        co_return;
    co_await handOff(lane, source);
}

void AppCoordinator::stopTurnTasks()
{
    for (std::optional<TaskHandle>* task : {&turnFiller, &turnPoints}) {
        if (*task)
            (*task)->cancel();
        task->reset();
    }
}

TaskHandle AppCoordinator::startFiller()
{
    const TaskHandle handle;
    const std::weak_ptr<Audio> voice = audio;
    const std::weak_ptr<BrainBridge> brain = bridge;
    TurnFiller::run(
        clock, TurnFiller::delay, fillerTick,
        [brain] {
            if (const std::shared_ptr<BrainBridge> client = brain.lock())
                return client->replySpeechBegun();
            return QtFuture::makeReadyFuture(false);
        },
        [voice] {
            if (const std::shared_ptr<Audio> mouth = voice.lock())
                mouth->speak(fillers.at(QRandomGenerator::global()->bounded(int(fillers.size()))));
        },
        [voice] {
            if (const std::shared_ptr<Audio> mouth = voice.lock())
                mouth->stopSpeaking();
        },
        handle.token);
    return handle;
}

TaskHandle AppCoordinator::startLivePoints()
{
    const TaskHandle handle;
    pollLivePoints(handle.token);
    return handle;
}

QCoro::Task<> AppCoordinator::pollLivePoints(CancelToken token)
{
    const QPointer<AppCoordinator> self(this);
    const std::shared_ptr<BrainBridge> brain = bridge;
    Clock& time = clock;
    while (!token.isCancelled()) {
        co_await time.sleep(Clock::seconds(livePointPause), token);
        if (!self)
            co_return;
        const QList<GuidePoint> points = co_await brain->livePoints();
        if (!self || token.isCancelled())
            co_return;
        if (!points.isEmpty())
            showGuidePoints(guidePoints.fromPoll(points));
    }
}

QCoro::Task<> AppCoordinator::runFailurePath(BrainError error)
{
    const QPointer<AppCoordinator> self(this);
    Log::write(QStringLiteral("[ZorvikApp] bridge error: ") + error.description);
    // An answer that cannot be read, or is too large to, came from a brain that is there: it is not marked down
    // or reconnected.
    const bool tooLarge = error.kind == BrainError::Kind::tooLarge;
    const bool answered = tooLarge || error.kind == BrainError::Kind::unreadable;
    if (!answered)
        setBrainStatus(BrainStatus::down(cannotReach));
    setState(HUD::State::error);
    const QString told = tooLarge ? answerTooLarge : unreadableAnswer;
    setCaption(answered ? told : cannotReach);
    audio->speak(answered ? told : QStringLiteral("Sorry, I couldn't reach my brain just now."));
    if (!answered && !reconnecting)
        reconnect(false);

    co_await clock.sleep(Clock::seconds(speechSettle), lifetime);
    if (!self)
        co_return;
    const Clock::TimePoint deadline = clock.now() + Clock::seconds(apologyLimit);
    while (audio->isSpeaking() && clock.now() < deadline) {
        co_await clock.sleep(Clock::seconds(speechPoll), lifetime);
        if (!self)
            co_return;
    }
    co_await hide(apologyRest);
}

QCoro::Task<> AppCoordinator::hideAfterSpeaking()
{
    const QPointer<AppCoordinator> self(this);
    co_await clock.sleep(Clock::seconds(speechSettle), lifetime);
    if (!self)
        co_return;
    const Clock::TimePoint deadline = clock.now() + Clock::seconds(speechLimit);
    while (audio->isSpeaking() && clock.now() < deadline) {
        co_await clock.sleep(Clock::seconds(speechPoll), lifetime);
        if (!self)
            co_return;
    }
    setState(HUD::State::idle);
    cursorOrb->clearCaption();
    co_await hide(turnRest);
}

QCoro::Task<> AppCoordinator::handOff(VoiceLane lane, TurnSource source)
{
    const QPointer<AppCoordinator> self(this);
    const bool laneIsRealtime = lane == VoiceLane::realtime;
    if (laneIsRealtime && !realtimeLive && firstRunGate.stage == FirstRunGate::Stage::open) {
        co_await cacheRealtimeAvailability();
        if (!self)
            co_return;
    }
    const bool coolingDown
        = realtimeUnusedClosedAt && clock.now() - *realtimeUnusedClosedAt < RealtimeHandoff::unusedCooldown;
    const RealtimeHandoff::Verdict verdict = RealtimeHandoff::decide(laneIsRealtime, source, realtimeAvailable,
        realtimeLive, handsFreeHandoff, coolingDown, firstRunGate.stage != FirstRunGate::Stage::open);
    if (const auto* open = std::get_if<RealtimeHandoff::Open>(&verdict)) {
        startRealtime(open->manualTurns, false, RealtimeSessionKind::handoff);
        co_return;
    }
    if (laneIsRealtime)
        Log::write(QStringLiteral("[ZorvikApp][lane] realtime hand-off declined: ")
            + RealtimeHandoff::rawValue(std::get<RealtimeHandoff::StayClassic>(verdict).reason));
}

void AppCoordinator::surface(const QString& text)
{
    audio->stopSpeaking();
    presentHUD();
    setState(HUD::State::speaking);
    setCaption(text);
    audio->speak(HotkeyBinding::spokenForm(text));
    hideAfterSpeaking();
}
