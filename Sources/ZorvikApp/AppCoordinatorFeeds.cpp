// SPDX-License-Identifier: Apache-2.0

// Brain feeds: agent events, idle observation, nudges and the agent dock.
#include "ZorvikApp/AgentPageCall.h"
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/UserIdle.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/dock/AgentDock.h"
#include "ZorvikHUD/native/NativeHUD.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/screens/PageScript.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/PollBeat.h"
#include "ZorvikKit/WorkItem.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Each poll waits for the next beat of its period (PollBeat): the agent poll and the HUD's card poll, both every
// 0.7 s, then wake the process together, and so do the two 3 s polls.
constexpr double agentPollPeriod = 0.7;
constexpr double observePollPeriod = 3;
constexpr double nudgePollPeriod = 3;
// The user counts as idle from this many seconds without input.
constexpr double idleThreshold = 4;
constexpr double nudgeSpeechSettle = 0.3;
constexpr double nudgeSpeechLimit = 30;
constexpr double nudgeSpeechPoll = 0.2;
constexpr double nudgeRest = 0.5;
// The dock's page is fetched again at most once a second after the dock's own calls.
constexpr double dockReloadSeconds = 1;

const QString agentScreen = QStringLiteral("agent");

} // namespace

// ── Agent events ───────────────────────────────────────────────────────────────────────────────────────────────

void AppCoordinator::brainFeedsFollow(bool ready)
{
    hud->setBrainReady(ready);
    if (ready) {
        startAgentPolling();
        if (nudgesArmed)
            startNudgePolling();
        if (observationArmed)
            startObservePolling();
        return;
    }
    cancelPoll(agentPoll);
    cancelPoll(nudgePoll);
    cancelPoll(observePoll);
}

void AppCoordinator::cancelPoll(std::optional<TaskHandle>& poll)
{
    if (poll)
        poll->cancel();
    poll.reset();
}

void AppCoordinator::startAgentPolling()
{
    if (agentPoll)
        return;
    const TaskHandle handle;
    agentPoll = handle;
    pollAgentEvents(handle.token);
}

QCoro::Task<> AppCoordinator::pollAgentEvents(CancelToken token)
{
    const QPointer<AppCoordinator> self(this);
    const std::shared_ptr<BrainBridge> brain = bridge;
    Clock& time = clock;
    while (!token.isCancelled()) {
        co_await PollBeat::sleep(time, Clock::seconds(agentPollPeriod), token);
        if (!self || token.isCancelled())
            co_return;
        const QList<AgentEvent> events = co_await brain->agentEvents();
        if (!self || token.isCancelled())
            co_return;
        for (const AgentEvent& event : events)
            applyAgentEvent(event);
    }
}

void AppCoordinator::applyAgentEvent(const AgentEvent& event)
{
    if (const std::optional<QString> line = agentProgress.line(event)) {
        hud->activity(*line);
        if (notchDashboard)
            notchDashboard->activity(*line);
    }
    applyPortalEvent(event);

    const QString& type = event.type;
    if (type == u"assistant_name") {
        if (event.name && !event.name->isEmpty()) {
            audio->setWakeName(*event.name);
            if (auto* native = dynamic_cast<NativeHUD*>(hud.get()))
                native->setAssistantName(*event.name);
            if (notchDashboard)
                notchDashboard->setAssistantName(*event.name);
        }
    } else if (type == u"wake_engine") {
        Log::write(QStringLiteral("[ZorvikApp] wake engine handover: ")
            + (event.name ? Log::escaped(*event.name) : QStringLiteral("oww")));
        // The brain listens for the wake phrase from now on.
        audio->disableWakeWord();
    } else if (type == u"gestures") {
        if (event.on)
            setGestures(*event.on);
    } else if (type == u"observing") {
        if (event.on) {
            if (auto* native = dynamic_cast<NativeHUD*>(hud.get()))
                native->setObserving(*event.on);
            if (notchDashboard)
                notchDashboard->setObserving(*event.on);
        }
    } else if (type == u"points") {
        if (event.points && !event.points->isEmpty())
            showGuidePoints(*event.points);
    } else if (type == u"wake") {
        // The brain heard the wake phrase; the turn starts once this list of events is applied.
        if (!realtimeLive && !turnInFlight) {
            const QPointer<AppCoordinator> self(this);
            Main::post([self] {
                if (self)
                    self->beginTurn(std::nullopt, false, TurnSource::wakeWord);
            });
        }
    } else if (type == u"plan") {
        screens().open(agentScreen);
        callAgentPage(event);
        agentDock->show();
        agentDock->reload();
    } else if (type == u"step_start" || type == u"step_result") {
        callAgentPage(event);
    } else if (type == u"done") {
        callAgentPage(event);
        agentDock->reload();
    }
}

void AppCoordinator::applyPortalEvent(const AgentEvent& event)
{
    // Each call goes to the HUD and, when there is one, to the dashboard.
    const auto both = [this](const auto& call) {
        call(*hud);
        if (notchDashboard)
            call(*notchDashboard);
    };
    const QString& type = event.type;
    if (type == u"plan") {
        const QString request = event.request.value_or(QString());
        const QList<AgentStep> steps = event.steps.value_or(QList<AgentStep>());
        both([&](auto& display) { display.agentPlan(request, steps); });
    } else if (type == u"step_start") {
        if (event.id)
            both([&](auto& display) { display.agentStepStart(*event.id); });
    } else if (type == u"step_result") {
        if (event.id)
            both([&](auto& display) { display.agentStepResult(*event.id, event.met.value_or(false)); });
    } else if (type == u"done") {
        const QString summary = event.summary.value_or(QString());
        both([&](auto& display) { display.agentDone(event.ok.value_or(false), summary); });
    } else if (type == u"connect") {
        if (event.url && event.url->startsWith(u"https://")) {
            const QString app = event.app.value_or(QStringLiteral("this app"));
            both([&](auto& display) { display.askConnect(app, *event.url); });
        }
    }
}

QString AppCoordinator::js(const QString& function, const QJsonArray& arguments)
{
    return PageScript::call(QStringLiteral("window.agent"), function, encode(arguments)).value_or(QString());
}

void AppCoordinator::callAgentPage(const AgentEvent& event)
{
    for (const AgentPageCall& call : AgentPageCall::forEvent(event)) {
        const QString script = js(call.function, call.arguments);
        if (!script.isEmpty())
            screens().evaluate(script, agentScreen);
    }
}

// ── Idle observation ───────────────────────────────────────────────────────────────────────────────────────────

void AppCoordinator::startObservePolling()
{
    if (observePoll)
        return;
    const TaskHandle handle;
    observePoll = handle;
    pollObservation(handle.token);
}

QCoro::Task<> AppCoordinator::pollObservation(CancelToken token)
{
    const QPointer<AppCoordinator> self(this);
    const std::shared_ptr<BrainBridge> brain = bridge;
    Clock& time = clock;
    while (!token.isCancelled()) {
        co_await PollBeat::sleep(time, Clock::seconds(observePollPeriod), token);
        if (!self || token.isCancelled())
            co_return;
        if (turnInFlight || realtimeLive || audio->isListening())
            continue;
        const std::optional<double> idle = userIdle ? userIdle->secondsSinceLastInput() : std::nullopt;
        if (!idle || *idle < idleThreshold)
            continue;
        // What the brain makes of it (perhaps speaking up) is its own affair.
        co_await brain->observe(*idle);
    }
}

// ── Nudges ─────────────────────────────────────────────────────────────────────────────────────────────────────

void AppCoordinator::startNudgePolling()
{
    if (nudgePoll)
        return;
    const TaskHandle handle;
    nudgePoll = handle;
    pollNudges(handle.token);
}

QCoro::Task<> AppCoordinator::pollNudges(CancelToken token)
{
    const QPointer<AppCoordinator> self(this);
    const std::shared_ptr<BrainBridge> brain = bridge;
    Clock& time = clock;
    while (!token.isCancelled()) {
        co_await PollBeat::sleep(time, Clock::seconds(nudgePollPeriod), token);
        if (!self || token.isCancelled())
            co_return;
        // A brain believed ready whose process is gone is brought back quietly.
        if (brainStatus == BrainStatus::ready() && !sidecar->isRunning()) {
            reconnect(false);
            continue;
        }
        if (brainStatus != BrainStatus::ready() || realtimeLive || turnInFlight || nudgeInFlight)
            continue;
        const QList<Nudge> nudges = co_await brain->nudges();
        if (!self || token.isCancelled())
            co_return;
        if (nudges.isEmpty() || turnInFlight)
            continue;
        co_await presentNudges(nudges, token);
        if (!self)
            co_return;
    }
}

QCoro::Task<> AppCoordinator::presentNudges(QList<Nudge> nudges, CancelToken token)
{
    const QPointer<AppCoordinator> self(this);
    Clock& time = clock;
    nudgeInFlight = true;
    for (const Nudge& nudge : nudges) {
        // A turn owns the HUD from the moment it starts.
        if (turnInFlight)
            break;
        presentHUD();
        setState(HUD::State::speaking);
        setCaption(nudge.text);
        audio->speak(nudge.text);
        co_await time.sleep(Clock::seconds(nudgeSpeechSettle), token);
        if (!self || token.isCancelled())
            break;
        const Clock::TimePoint deadline = time.now() + Clock::seconds(nudgeSpeechLimit);
        while (audio->isSpeaking() && time.now() < deadline && !turnInFlight) {
            co_await time.sleep(Clock::seconds(nudgeSpeechPoll), token);
            if (!self || token.isCancelled())
                break;
        }
        if (!self || token.isCancelled())
            break;
        if (!turnInFlight) {
            // A nudge still talking at the cap is cut off with the HUD, not left talking over an idle one.
            if (audio->isSpeaking())
                audio->stopSpeaking();
            setState(HUD::State::idle);
            co_await hide(nudgeRest);
            if (!self)
                break;
        }
    }
    if (self)
        nudgeInFlight = false;
}

// ── The agent dock ─────────────────────────────────────────────────────────────────────────────────────────────

void AppCoordinator::wireDock()
{
    const QPointer<AppCoordinator> self(this);
    agentDock->onAction = [self](const QString& method, const QJsonArray& arguments) {
        if (self)
            self->forwardDockMessage(method, arguments, true);
    };
    // Picking an agent and widening the strip change nothing the page shows from the brain: no reload.
    agentDock->onSelect = [self](const QString& id) {
        if (self)
            self->forwardDockMessage(QStringLiteral("dock_select"), QJsonArray {id}, false);
    };
    // The brain keeps the dock's state itself; the new expanded flag is not sent.
    agentDock->onToggle = [self](bool) {
        if (self)
            self->forwardDockMessage(QStringLiteral("dock_toggle"), QJsonArray {}, false);
    };
}

QCoro::Task<> AppCoordinator::forwardDockMessage(QString method, QJsonArray arguments, bool changesState)
{
    const QPointer<AppCoordinator> self(this);
    const bool done = co_await bridge->rpc(rpcBody(method, QStringLiteral("args"), arguments));
    // The page shows what the brain made of the call; a call that failed changed nothing to show.
    if (self && changesState && done)
        reloadDockSoon();
}

void AppCoordinator::reloadDockSoon()
{
    if (dockReload && !dockReload->isCancelled())
        return;
    const Clock::TimePoint now = clock.now();
    const Clock::Duration spacing = Clock::seconds(dockReloadSeconds);
    if (!lastDockReload || now - *lastDockReload >= spacing) {
        lastDockReload = now;
        agentDock->reload();
        return;
    }
    const QPointer<AppCoordinator> self(this);
    dockReload
        = clock.schedule(std::chrono::duration_cast<Clock::Duration>(*lastDockReload + spacing - now), this, [self] {
              if (!self)
                  return;
              self->dockReload.reset();
              self->lastDockReload = self->clock.now();
              self->agentDock->reload();
          });
}
