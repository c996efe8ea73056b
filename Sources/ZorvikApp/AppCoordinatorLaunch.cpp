// SPDX-License-Identifier: Apache-2.0

// First-run gate actions and launch steps: arming push-to-talk, the wake phrase and the two polls, holding for
// onboarding, bringing the onboarding screen back, and the greeting.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/LoginItem.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Settings.h"

#include <QCoro/QCoroFuture>

namespace {

// With three reads and a pause only between them, the pauses add at most 2 × 0.4 = 0.8 s to the
// time the reads themselves take.
constexpr int onboardingStateReads = 3;
constexpr double onboardingReadPause = 0.4;

} // namespace

void AppCoordinator::perform(const GateAction& action)
{
    switch (action.kind) {
    case GateAction::Kind::unchanged:
        return;
    case GateAction::Kind::hold:
        holdForOnboarding();
        return;
    case GateAction::Kind::reopen:
        Log::write(QStringLiteral("[ZorvikApp][first-run] tutorial closed unfinished — bringing it back"));
        presentHUD();
        setState(HUD::State::idle);
        setCaption(QStringLiteral("Finish setting me up — or tap Skip — and I'll wake up."));
        // Not awaited: the onboarding screen opens below without waiting out the 2.6 s.
        hide(2.6);
        screens().open(onboardingScreen);
        return;
    case GateAction::Kind::arm:
        if (action.greet)
            registerLaunchAtLogin();
        // The steps run for a greeting and a silent arm alike; `greet` only adds the login
        // registration before them and the confirmation after.
        arm(action.steps);
        if (action.greet)
            confirmReadyOnHUD();
        showSessionFacts(); // held back while onboarding owned the HUD
        return;
    }
}

void AppCoordinator::arm(const QList<LaunchStep>& steps)
{
    for (const LaunchStep step : steps) {
        switch (step) {
        case LaunchStep::pushToTalk:
            armPushToTalk();
            break;
        case LaunchStep::wakeWord:
            // This does nothing unless the gate's stage is already open, so the stage has to
            // change before the steps are performed.
            enableWakeWordIfAllowed();
            break;
        // Both ask the brain: they start now if it is ready, otherwise when it is (`brainFeedsFollow`).
        case LaunchStep::nudges:
            // The flag outlives the poll: `brainFeedsFollow` cancels the poll when the brain goes
            // away and reads the flag to start it again.
            nudgesArmed = true;
            if (brainStatus.kind == BrainStatus::Kind::ready)
                startNudgePolling();
            break;
        case LaunchStep::observation:
            observationArmed = true;
            if (brainStatus.kind == BrainStatus::Kind::ready)
                startObservePolling();
            break;
        }
    }
}

// Wires the keys once per coordinator. Holding for onboarding does not undo this, so
// `pushToTalkDown` checks the gate's stage itself on each press.
void AppCoordinator::armPushToTalk()
{
    if (pushToTalkArmed)
        return;
    pushToTalkArmed = true;
    const QPointer<AppCoordinator> self(this);
    // Each key event reaches the coordinator in a main-thread task of its own.
    const auto onMain = [self](void (*work)(AppCoordinator&)) {
        return [self, work] {
            Main::post([self, work] {
                if (self)
                    work(*self);
            });
        };
    };
    audio->onTrigger(onMain([](AppCoordinator& c) { c.beginTurn(std::nullopt, false, std::nullopt); }));
    audio->onHoldKeyDown(onMain([](AppCoordinator& c) { c.pushToTalkDown(); }));
    // The flag is cleared in either lane because `openRealtime` reads it once the ticket arrives:
    // a key released before then must not begin a user turn.
    audio->onHoldKeyUp(onMain([](AppCoordinator& c) {
        c.holdKeyDown = false;
        if (c.realtimeLive)
            c.realtimeVoice->endUserTurn();
        else
            c.audio->endHoldTurn();
    }));
    audio->onToggleKey(onMain([](AppCoordinator& c) { c.beginTurn(std::nullopt, false, TurnSource::tap); }));
}

void AppCoordinator::holdForOnboarding()
{
    audio->disableWakeWord();
    // Both flags drop along with the polls; left set, they would let `brainFeedsFollow` restart
    // the polls the next time the brain is ready.
    nudgesArmed = false;
    observationArmed = false;
    cancelPoll(nudgePoll);
    cancelPoll(observePoll);
    setState(HUD::State::idle);
    hud->hide();
    if (notchDashboard)
        notchDashboard->dismiss();
    screens().open(onboardingScreen);
}

void AppCoordinator::screenClosed(const QString& screen)
{
    if (screen != onboardingScreen || firstRunGate.stage == FirstRunGate::Stage::open)
        return;
    readStateAfterOnboarding();
}

// Asks the brain up to three times whether the first run is over and hands the answer to the gate,
// which picks the next action. An empty state counts as a failed read.
QCoro::Task<> AppCoordinator::readStateAfterOnboarding()
{
    const QPointer<AppCoordinator> self(this);
    for (int read = 1; read <= onboardingStateReads; ++read) {
        const std::optional<BrainState> state = co_await bridge->state();
        if (!self)
            co_return;
        if (state) {
            // Stored inverted: `firstRun` false is saved as completed true.
            settings.setValue(QStringLiteral("ZorvikOnboardingCompleted"), !state->firstRun);
            perform(firstRunGate.onboardingClosed(state->firstRun));
            co_return;
        }
        if (read < onboardingStateReads) {
            co_await clock.sleep(Clock::seconds(onboardingReadPause), lifetime);
            if (!self)
                co_return;
        }
    }
    Log::write(QStringLiteral("[ZorvikApp][first-run] /state unreadable after the tutorial closed — releasing"));
    // After three failed reads the gate is told the first run is over, so an unreachable brain
    // can't hold the user in onboarding. The stored setting is left as it was.
    perform(firstRunGate.onboardingClosed(false));
}

void AppCoordinator::registerLaunchAtLogin()
{
    if (!loginItem || loginItem->isEnabled())
        return;
    // A returned string is the failure and an empty optional means success; a failure is only
    // logged, and arming carries on.
    if (const std::optional<QString> failure = loginItem->registerItem())
        Log::write(QStringLiteral("[ZorvikApp] launch-at-login unavailable: ") + *failure);
    else
        Log::write(QStringLiteral("[ZorvikApp] registered to launch at login"));
}
