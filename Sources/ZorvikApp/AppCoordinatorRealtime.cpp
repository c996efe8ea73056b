// SPDX-License-Identifier: Apache-2.0

// The realtime lane: opening, driving and hanging up realtime voice sessions.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/realtime/RealtimeIdle.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikAudio/shortcuts/HotkeyBinding.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikBridge/LaneRouter.h"
#include "ZorvikBridge/records/TurnOrigin.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString handsFreeOpening = QStringLiteral("Realtime voice on — trigger Talk again to stop.");
const QString unavailable = QStringLiteral("Realtime voice isn't available right now.");
const QString wentQuiet = QStringLiteral("Realtime voice off — it had gone quiet.");
const QString relayFailed = QStringLiteral("Sorry — I couldn't reach my brain to finish that.");

// The hold-to-talk shortcut as this desktop writes it: the bound one, else the default.
QString holdKeys(const Audio& audio)
{
    const auto bound = HotkeyBinding::loaded(audio.hotkeySpecs().hold.value_or(HotkeyBinding::holdDefault));
    return bound ? bound->glyphs() : HotkeyBinding::parse(HotkeyBinding::holdDefault)->glyphs();
}

QString manualTurnsOpening(const Audio& audio)
{
    return QStringLiteral("Realtime voice on — hold %1 to talk.").arg(holdKeys(audio));
}

QString sayThatAgain(const Audio& audio)
{
    return QStringLiteral("Ready — hold %1 and say that again.").arg(holdKeys(audio));
}

QString chatMode(const Audio& audio)
{
    return QStringLiteral("Chat mode — hold %1 to keep talking.").arg(holdKeys(audio));
}

constexpr double idleWatchPeriod = 5;
// Shorter sessions (0.3 s) are not worth reporting.
constexpr double shortestMeteredMinutes = 0.005;
constexpr std::chrono::milliseconds recallLimit {4000};

} // namespace

void AppCoordinator::silenceEveryMouth()
{
    audio->stopSpeaking();
    // The brain may be speaking a reply of its own; its answer tells nothing worth waiting for.
    bridge->hush();
}

void AppCoordinator::pushToTalkDown()
{
    silenceEveryMouth();
    if (realtimeLive)
        realtimeVoice->silence();
    if (firstRunGate.stage != FirstRunGate::Stage::open)
        return;
    holdKeyDown = true;

    if (realtimeAvailable && !realtimeLive && !handsFreeHandoff)
        startRealtime(true, false, RealtimeSessionKind::handoff);

    if (realtimeLive) {
        if (realtimeShouldHandBack) {
            stopRealtime(false);
            turnSource = TurnSource::holdKey;
            audio->beginHoldTurn();
            return;
        }
        // While the session is still opening this does nothing; the opening task begins the turn instead.
        markRealtimeActivity();
        realtimeVoice->beginUserTurn();
        return;
    }

    if (pinnedLane == VoiceLane::realtime && realtimeAvailable) {
        startRealtime(true, true, RealtimeSessionKind::explicit_);
        return;
    }
    turnSource = TurnSource::holdKey;
    audio->beginHoldTurn();
}

void AppCoordinator::startRealtime(bool manualTurns, bool announce, RealtimeSessionKind kind)
{
    if (realtimeLive)
        return;
    // Live before anything suspends: a second trigger while the ticket is fetched hangs the session up.
    realtimeLive = true;
    realtimeKind = kind;
    realtimeUsed = false;
    realtimeLastActivity = clock.now();
    realtimeShouldHandBack = false;

    audio->stopSpeaking();
    audio->disableWakeWord();

    if (announce) {
        presentHUD();
        setState(HUD::State::listening);
        setCaption(manualTurns ? manualTurnsOpening(*audio) : handsFreeOpening);
    }
    openRealtime(manualTurns, announce);
}

QCoro::Task<> AppCoordinator::openRealtime(bool manualTurns, bool announce)
{
    const QPointer<AppCoordinator> self(this);
    const std::optional<RealtimeTicket> ticket = co_await bridge->realtimeSession(false);
    // Hung up while the ticket was on its way: the ticket is dropped.
    if (!self || !realtimeLive)
        co_return;

    if (ticket && ticket->available && ticket->token) {
        realtimeStartedAt = clock.now();
        realtimeLastActivity = *realtimeStartedAt;
        startRealtimeIdleWatch();
        realtimeVoice->start(RealtimeVoice::Ticket {ticket->url, *ticket->token, ticket->model, ticket->voice,
                                 ticket->context.value_or(QString())},
            manualTurns);
        if (holdKeyDown) {
            markRealtimeActivity();
            realtimeVoice->beginUserTurn();
            co_return;
        }
        setState(HUD::State::idle);
        setCaption(announce ? sayThatAgain(*audio) : chatMode(*audio));
        restAfter(announce ? 2.2 : 1.8);
        co_return;
    }

    realtimeLive = false;
    const QString reason = ticket && ticket->why ? *ticket->why : unavailable;
    Log::write(QStringLiteral("[ZorvikApp] realtime start failed: ") + Log::escaped(reason));
    enableWakeWordIfAllowed();
    // The held key gets its turn after all; the reason would only cover it up.
    if (fallBackFromRealtime())
        co_return;
    if (announce) {
        setState(HUD::State::error);
        setCaption(reason);
        co_await hide(2.5);
    }
}

bool AppCoordinator::fallBackFromRealtime()
{
    // Until the brain says otherwise, the hold key and hand-offs stay on the classic lane.
    realtimeAvailable = false;
    if (!holdKeyDown)
        return false;
    turnSource = TurnSource::holdKey;
    audio->beginHoldTurn();
    return true;
}

void AppCoordinator::realtimeNeverConnected()
{
    // Like a refused ticket: no minutes to report and no pause before the next hand-off.
    const std::optional<Clock::TimePoint> unusedClosedAt = realtimeUnusedClosedAt;
    realtimeStartedAt.reset();
    stopRealtime(!holdKeyDown);
    realtimeUnusedClosedAt = unusedClosedAt;
    fallBackFromRealtime();
}

void AppCoordinator::stopRealtime(bool settleHUD)
{
    if (!realtimeLive)
        return;
    realtimeLive = false;
    realtimeShouldHandBack = false;
    if (realtimeIdlePoll) {
        realtimeIdlePoll->cancel();
        realtimeIdlePoll.reset();
    }
    const bool unusedHandoff = realtimeKind == RealtimeSessionKind::handoff && !realtimeUsed;
    realtimeUnusedClosedAt = unusedHandoff ? std::optional(clock.now()) : std::nullopt;
    realtimeUsed = false;
    realtimeVoice->stop();
    meterRealtime(realtimeStartedAt);
    realtimeStartedAt.reset();
    enableWakeWordIfAllowed();
    if (settleHUD) {
        setState(HUD::State::idle);
        restAfter(0.5);
    }
}

void AppCoordinator::meterRealtime(std::optional<Clock::TimePoint> started)
{
    if (!started)
        return;
    const double minutes = std::chrono::duration<double>(clock.now() - *started).count() / 60;
    if (!(minutes > shortestMeteredMinutes))
        return;
    bridge->rpc(rpcBody(QStringLiteral("realtime_minutes"), QStringLiteral("kwargs"),
        QJsonObject {{QStringLiteral("minutes"), minutes}}));
}

void AppCoordinator::startRealtimeIdleWatch()
{
    if (realtimeIdlePoll)
        realtimeIdlePoll->cancel();
    const TaskHandle handle;
    realtimeIdlePoll = handle;
    watchRealtimeIdle(handle.token);
}

QCoro::Task<> AppCoordinator::watchRealtimeIdle(CancelToken token)
{
    const QPointer<AppCoordinator> self(this);
    Clock& time = clock;
    while (!token.isCancelled()) {
        const bool slept = co_await time.sleep(Clock::seconds(idleWatchPeriod), token);
        if (!slept || !self || token.isCancelled() || !realtimeLive)
            co_return;
        // The user is talking into the session, however long that takes.
        if (holdKeyDown)
            continue;
        const auto idle = time.now() - realtimeLastActivity;
        if (idle < RealtimeIdle::deadline(realtimeKind, realtimeUsed))
            continue;
        Log::write(QStringLiteral("[ZorvikApp] realtime session idle %1s — hanging up (%2, used: %3)")
                       .arg(std::chrono::duration_cast<std::chrono::seconds>(idle).count())
                       .arg(RealtimeSessionKinds::rawValue(realtimeKind),
                           realtimeUsed ? QStringLiteral("true") : QStringLiteral("false")));
        if (realtimeKind == RealtimeSessionKind::explicit_) {
            stopRealtime(false);
            setState(HUD::State::idle);
            setCaption(wentQuiet);
            restAfter(2);
        } else {
            stopRealtime(true);
        }
        co_return;
    }
}

QCoro::Task<> AppCoordinator::cacheRealtimeAvailability()
{
    if (pinnedLane == VoiceLane::classic || realtimeAvailable)
        co_return;
    const QPointer<AppCoordinator> self(this);
    const std::optional<RealtimeTicket> answer = co_await bridge->realtimeSession(true);
    if (!self || !answer)
        co_return;
    realtimeAvailable = answer->available;
    if (!answer->available && answer->why)
        Log::write(QStringLiteral("[ZorvikApp] realtime voice unavailable: ") + Log::escaped(*answer->why));
}

void AppCoordinator::enableWakeWordIfAllowed()
{
    if (firstRunGate.stage == FirstRunGate::Stage::open && Env::value(QStringLiteral("HALVO_WAKE_WORD")) != u"0")
        audio->enableWakeWord();
}

void AppCoordinator::wakeUnavailable(const QString& sentence)
{
    // Every enable of the wake phrase finds the same trouble again; the user hears about it once a run.
    if (wakeTroubleTold.contains(sentence))
        return;
    wakeTroubleTold.insert(sentence);
    Log::write(QStringLiteral("[ZorvikApp][wake] ") + sentence);
    surface(sentence);
    // Without a sound server the sentence is not heard, and the dashboard shows captions only while it is
    // open: it also goes beside the pointer.
    cursorOrb->caption(sentence, false);
}

void AppCoordinator::wakeLearningChanged(const WakeClassifiers::News& news)
{
    using Kind = WakeClassifiers::News::Kind;
    menuBar->showWakeLearning(news.name, news.kind == Kind::progress ? std::optional(news.fraction) : std::nullopt);
    if (news.kind == Kind::learned)
        Log::write(
            QStringLiteral("[ZorvikApp][wake] learned the name \"%1\": its classifier listens for it").arg(news.name));
    else if (news.kind == Kind::failed)
        Log::write(
            QStringLiteral("[ZorvikApp][wake] the name \"%1\" could not be learned (%2): the pocketsphinx spotter "
                           "listens for it")
                .arg(news.name, news.failure));
}

void AppCoordinator::markRealtimeActivity()
{
    realtimeLastActivity = clock.now();
    realtimeUsed = true;
    realtimeUnusedClosedAt.reset();
}

void AppCoordinator::wireRealtime()
{
    const QPointer<AppCoordinator> self(this);

    // State, caption and closing come on the session's threads and act only on a live session.
    realtimeVoice->setOnState([self](const QString& state) {
        Main::post([self, state] {
            if (!self || !self->realtimeLive)
                return;
            // A manual-turns session reports "idle" as soon as it starts: that alone is no use of it.
            const bool resting = state == u"idle" && !self->realtimeUsed;
            if (state != u"listening" && !resting)
                self->markRealtimeActivity();
            self->setState(hudState(state));
        });
    });
    realtimeVoice->setOnCaption([self](const QString& text) {
        Main::post([self, text] {
            if (!self || !self->realtimeLive)
                return;
            self->markRealtimeActivity();
            self->setCaption(text);
        });
    });
    realtimeVoice->setOnClosed([self](const QString& reason) {
        Main::post([self, reason] {
            if (!self || !self->realtimeLive)
                return;
            Log::write(QStringLiteral("[ZorvikApp] realtime session closed: ") + Log::escaped(reason));
            // No new session starts before this one is hung up here, so the answer is this session's.
            if (self->realtimeVoice->hasConnected())
                self->stopRealtime(true);
            else
                self->realtimeNeverConnected();
        });
    });

    // The session's reasoning tool: a relayed turn of the brain, made off the main thread; only the hand-back
    // flag and the guide points touch the coordinator.
    const std::shared_ptr<BrainBridge> brain = bridge;
    const bool lanePinned = pinnedLane.has_value();
    realtimeVoice->setBrainRelay([brain, self, lanePinned](const QString& request) -> QFuture<QString> {
        return brain->command(BrainRequest {request, false, TurnOrigin::relay})
            .then([self, lanePinned, request](const CommandOutcome& outcome) {
                if (!outcome)
                    return relayFailed;
                const BrainReply& reply = outcome.reply();
                const bool handBack = !lanePinned && LaneRouter::route(request) == VoiceLane::classic;
                Main::post([self, handBack, points = reply.points] {
                    if (!self)
                        return;
                    if (handBack)
                        self->realtimeShouldHandBack = true;
                    if (!points.isEmpty())
                        self->showGuidePoints(points);
                });
                return reply.reply;
            });
    });

    // The recall tool and the turn log talk to the brain alone.
    realtimeVoice->setMemoryRelay([brain](const QString& query) -> QFuture<QString> {
        const QByteArray body = rpcBody(QStringLiteral("realtime_recall"), QStringLiteral("args"), QJsonArray {query});
        return brain->rpcString(body, QStringLiteral("text"), recallLimit).then([](const std::optional<QString>& text) {
            return text.value_or(RealtimeVoice::nothingRecalled());
        });
    });
    realtimeVoice->setOnTurnLog([brain](const QString& heard, const QString& said, const QString& tool) {
        brain->rpc(rpcBody(QStringLiteral("realtime_turn"), QStringLiteral("kwargs"),
            QJsonObject {
                {QStringLiteral("heard"), heard}, {QStringLiteral("said"), said}, {QStringLiteral("tool"), tool}}));
    });
}

QByteArray AppCoordinator::rpcBody(const QString& method, const QString& key, const QJsonValue& value)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("method"), method}, {key, value}}).toJson(QJsonDocument::Compact);
}

void AppCoordinator::restAfter(double seconds)
{
    // The rest runs on by itself; nothing waits for it.
    hide(seconds);
}
