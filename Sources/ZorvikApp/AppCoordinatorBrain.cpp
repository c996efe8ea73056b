// SPDX-License-Identifier: Apache-2.0

// Brain supervision: starting the brain, replacing one that hangs, waiting for it to answer, ruling on a
// foreign brain on the port, the status line and the launch state.
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikApp/UrlOpener.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikBridge/ReconnectAttempts.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/native/NativeHUD.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Settings.h"

#include <QAction>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString cannotReach = QStringLiteral("Can't reach Zorvik's brain.");
const QString notInstalled = QStringLiteral("Zorvik's brain isn't installed.");

constexpr double healthWait = 3;
constexpr double healthPause = 0.4;
constexpr double evictionGrace = 2;

} // namespace

void AppCoordinator::reconnect(bool announce)
{
    if (reconnecting)
        return;
    reconnecting = true;
    runReconnect(announce);
}

QCoro::Task<> AppCoordinator::runReconnect(bool announce)
{
    const QPointer<AppCoordinator> self(this);
    co_await performReconnect(announce);
    if (!self)
        co_return;
    reconnecting = false;
    askWaiting();
}

QCoro::Task<> AppCoordinator::performReconnect(bool announce)
{
    const QPointer<AppCoordinator> self(this);

    // 1. A brain that cannot run at all.
    const bool sealBroken = sidecar->seal() && sidecar->seal()->verdict() == BundleSeal::Verdict::fail;
    if (!sidecar->location().isReady() || sealBroken) {
        const QString reason = sidecar->problem().value_or(notInstalled);
        setBrainStatus(BrainStatus::down(reason));
        if (announce)
            showBrainError(reason);
        co_return;
    }

    // 2.
    setBrainStatus(BrainStatus::starting());
    const int port = bridge->baseURL().port(BrainBridge::defaultPort);

    // 3. Four attempts; an eviction in the last one earns the attempt that starts our brain.
    bool ready = false;
    ReconnectAttempts attempts;
    while (attempts.begin()) {
        if (const double wait = attempts.wait(); wait > 0) {
            co_await clock.sleep(Clock::seconds(wait), lifetime);
            if (!self)
                co_return;
        }
        if (sidecar->isRunning()) {
            const bool healthy = co_await bridge->health();
            if (!self)
                co_return;
            if (!healthy)
                dropBrain(); // a hung brain: its exit is expected and never clears its successor
        }
        if (!sidecar->isRunning()) {
            bridge->setListenerTrusted(false);
            // Our brain is never launched into a port someone else holds: it could not bind it, and whatever
            // answers there would be taken for it.
            const PortOwnership::Owner holder = co_await sidecar->listenerOwner(port, portLister);
            if (!self)
                co_return;
            if (holder == PortOwnership::Owner::foreign) {
                const PortClaim claim = co_await claimPort(port);
                if (!self)
                    co_return;
                if (claim == PortClaim::surrendered)
                    co_return;
                if (claim == PortClaim::stillHeld) {
                    attempts.evicted();
                    continue;
                }
            }
            const std::optional<BrainSidecar::SidecarError> failure = co_await sidecar->start();
            if (!self)
                co_return;
            if (failure) {
                Log::write(QStringLiteral("[ZorvikApp] sidecar start failed: ") + failure->description());
                continue;
            }
        }
        const bool healthy = co_await waitForHealth(healthWait);
        if (!self)
            co_return;
        // An exit during the launch is this attempt's failure, whoever answers on the port meanwhile.
        if (!sidecar->isRunning()) {
            Log::write(QStringLiteral("[ZorvikApp] the brain exited while starting — retrying"));
            continue;
        }
        if (!healthy) {
            Log::write(QStringLiteral("[ZorvikApp] brain not healthy yet — retrying"));
            continue;
        }
        // Only the brain this application launched (or its descendant) gets the session token: the listener's
        // owner is checked before the first request that carries it.
        const PortOwnership::Owner owner = co_await sidecar->listenerOwner(port, portLister);
        if (!self)
            co_return;
        if (owner != PortOwnership::Owner::ours) {
            bridge->setListenerTrusted(false);
            Log::write(
                QStringLiteral("[ZorvikApp] the listener on port %1 is not the brain this app started").arg(port));
            if (owner == PortOwnership::Owner::nobody)
                continue;
            const PortClaim claim = co_await claimPort(port);
            if (!self)
                co_return;
            if (claim == PortClaim::surrendered)
                co_return;
            attempts.evicted();
            continue;
        }
        bridge->setListenerTrusted(true);
        const StateProbe probe = co_await bridge->probeState();
        if (!self)
            co_return;
        const OrphanBrainGate::Verdict verdict = orphanGate.decide(probe);
        if (verdict == OrphanBrainGate::Verdict::evict) {
            Log::write(
                QStringLiteral("[ZorvikApp] a foreign brain holds port %1 — evicting it (once) and starting ours")
                    .arg(port));
            dropBrain();
            co_await BrainSidecar::evictListener(port, evictionGrace, portLister, clock);
            if (!self)
                co_return;
            attempts.evicted();
            continue;
        }
        if (verdict == OrphanBrainGate::Verdict::surrender) {
            surrender(OrphanBrainGate::surrenderSentence(),
                QStringLiteral("[ZorvikApp] orphan healing already attempted and the port still answers 401 — "
                               "giving up: "));
            co_return;
        }
        if (verdict == OrphanBrainGate::Verdict::retry) {
            Log::write(QStringLiteral("[ZorvikApp] the brain failed its state request with a server error — retrying"));
            continue;
        }
        // proceed, unchanged (the state was unreadable although the brain answers) and tolerate.
        ready = true;
        break;
    }

    if (!ready) {
        // 5. Nothing of this reconnect is left running to exit later and start another.
        dropBrain();
        setBrainStatus(BrainStatus::down(cannotReach));
        if (announce)
            showBrainError(cannotReach);
        co_return;
    }

    // 4. Ready.
    setBrainStatus(BrainStatus::ready());
    hud->reload();
    co_await applyLaunchState();
    if (!self)
        co_return;
    const bool open = firstRunGate.stage == FirstRunGate::Stage::open;
    if (announce && open)
        confirmReadyOnHUD();
    if (open)
        arm({LaunchStep::nudges, LaunchStep::observation});
    co_await cacheRealtimeAvailability();
}

QCoro::Task<AppCoordinator::PortClaim> AppCoordinator::claimPort(int port)
{
    const QPointer<AppCoordinator> self(this);
    if (orphanGate.evictionSpent) {
        // A program found not to be a brain of ours is not called one.
        const std::optional<QString> problem = co_await BrainSidecar::holderProblem(port, portLister);
        if (!self)
            co_return PortClaim::surrendered;
        surrender(problem.value_or(OrphanBrainGate::surrenderSentence()),
            QStringLiteral("[ZorvikApp] orphan healing already attempted and port %1 is still held — giving up: ")
                .arg(port));
        co_return PortClaim::surrendered;
    }
    orphanGate.evictionSpent = true;
    Log::write(
        QStringLiteral("[ZorvikApp] a foreign brain holds port %1 — evicting it (once) and starting ours").arg(port));
    dropBrain();
    const PortEviction::Outcome outcome = co_await BrainSidecar::evictListener(port, evictionGrace, portLister, clock);
    if (!self)
        co_return PortClaim::surrendered;
    // A program that is not an orphaned brain of ours is left alone, and the user is told what holds the port.
    if (outcome.problem) {
        surrender(*outcome.problem,
            QStringLiteral("[ZorvikApp] port %1 is held by a program that is not Zorvik's brain — giving up: ")
                .arg(port));
        co_return PortClaim::surrendered;
    }
    co_return outcome.portFree ? PortClaim::cleared : PortClaim::stillHeld;
}

void AppCoordinator::surrender(const QString& sentence, const QString& logPrefix)
{
    Log::write(logPrefix + sentence);
    dropBrain();
    setBrainStatus(BrainStatus::down(sentence));
    showBrainError(sentence);
}

void AppCoordinator::dropBrain()
{
    bridge->setListenerTrusted(false);
    sidecar->stop();
}

QCoro::Task<bool> AppCoordinator::waitForHealth(double timeoutSeconds)
{
    const QPointer<AppCoordinator> self(this);
    const std::shared_ptr<BrainBridge> brain = bridge;
    Clock& time = clock;
    const CancelToken token = lifetime;
    const Clock::TimePoint deadline = time.now() + Clock::seconds(std::max(timeoutSeconds, 0.0));
    // The brain launched for this wait ending is its answer: nobody else on the port speaks for it.
    const bool launched = sidecar->isRunning();
    while (time.now() < deadline && (!launched || sidecar->isRunning())) {
        const bool healthy = co_await brain->health();
        if (!self)
            co_return false;
        if (healthy)
            co_return true;
        co_await time.sleep(Clock::seconds(healthPause), token);
        if (!self)
            co_return false;
    }
    co_return false;
}

void AppCoordinator::setBrainStatus(BrainStatus status)
{
    const bool wasReady = brainStatus.kind == BrainStatus::Kind::ready;
    brainStatus = std::move(status);
    const bool ready = brainStatus.kind == BrainStatus::Kind::ready;
    if (ready != wasReady)
        brainFeedsFollow(ready);
    showBrainStatus();
    if (!menuBar)
        return;
    switch (brainStatus.kind) {
    case BrainStatus::Kind::starting:
        menuBar->lastStatus = QStringLiteral("starting…");
        menuBar->lastHealthy = true;
        break;
    case BrainStatus::Kind::ready:
        menuBar->lastStatus = QStringLiteral("ready");
        menuBar->lastHealthy = true;
        break;
    case BrainStatus::Kind::down:
        menuBar->lastStatus = QStringLiteral("offline");
        menuBar->lastHealthy = false;
        break;
    }
    menuBar->refreshStatusLine();
    menuBar->retryItem->setEnabled(brainStatus.isDown());
}

void AppCoordinator::showBrainStatus()
{
    if (!notchDashboard)
        return;
    switch (brainStatus.kind) {
    case BrainStatus::Kind::starting:
        notchDashboard->setBrain(NotchBrainStatus::starting);
        break;
    case BrainStatus::Kind::ready:
        notchDashboard->setBrain(NotchBrainStatus::ready);
        break;
    case BrainStatus::Kind::down:
        notchDashboard->setBrain(NotchBrainStatus::down, brainStatus.reason);
        break;
    }
}

QCoro::Task<> AppCoordinator::applyLaunchState()
{
    const QPointer<AppCoordinator> self(this);
    const std::optional<BrainState> state = co_await bridge->state();
    if (!self)
        co_return;
    if (!state) {
        Log::write(
            QStringLiteral("[ZorvikApp] /state unreadable — leaving launch state (and the first-run gate) alone"));
        co_return;
    }
    audio->setWakeName(state->assistantName);
    if (state->gestures)
        setGestures(*state->gestures);
    const bool observing = state->observing.value_or(false);
    if (auto* native = dynamic_cast<NativeHUD*>(hud.get()))
        native->setObserving(observing);
    if (notchDashboard)
        notchDashboard->setObserving(observing);
    if (menuBar) {
        menuBar->muted = state->quiet.value_or(false);
        menuBar->refreshStatusLine();
    }
    settings.setValue(QStringLiteral("ZorvikOnboardingCompleted"), !state->firstRun);
    perform(firstRunGate.brainAnswered(state->firstRun));
}

QCoro::Task<> AppCoordinator::showCaptionThenRest(double seconds)
{
    co_await hide(seconds);
}

void AppCoordinator::confirmReadyOnHUD()
{
    presentHUD();
    setState(HUD::State::idle);
    setCaption(QStringLiteral("Zorvik's ready"));
    showCaptionThenRest(1.2);
}

void AppCoordinator::showBrainError(const QString& message)
{
    presentHUD();
    setState(HUD::State::error);
    setCaption(message);
    // The dashboard shows captions only while it is open, so the sentence also goes beside the pointer, where the
    // user reads it whatever the dashboard does.
    cursorOrb->caption(message, false);
    showBrainErrorThenRest(3.5);
}

QCoro::Task<> AppCoordinator::showBrainErrorThenRest(double seconds)
{
    const QPointer<AppCoordinator> self(this);
    const quint64 generation = hudGeneration;
    co_await hide(seconds);
    // A turn begun meanwhile owns the pointer's caption.
    if (self && hudGeneration == generation)
        cursorOrb->clearCaption();
}

void AppCoordinator::revealBrainFolder()
{
    // The brain in use, wherever it was found; with none, the user's data folder, where one can be installed.
    QString folder;
    if (sidecar && sidecar->location().brainFound) {
        folder = sidecar->location().repoRoot;
    } else {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            return;
        folder = base + QStringLiteral("/Zorvik");
        QDir().mkpath(folder); // a failure still opens whatever is there
    }
    if (!opener)
        return;
    const QPointer<AppCoordinator> self(this);
    opener->openFolder(folder, [self, folder](bool opened) {
        // Without a file manager the user would see nothing happen: the place is said instead.
        if (!opened && self)
            self->showBrainError(QStringLiteral("Nothing could open the brain folder. It is at %1.").arg(folder));
    });
}

void AppCoordinator::openBrainScreen(const QString& screen)
{
    if (bridge->isListenerTrusted()) {
        screens().open(screen);
        return;
    }
    if (brainStatus.isDown())
        showBrainError(brainStatus.reason);
    else
        Log::write(QStringLiteral("[ZorvikApp] %1 not opened — the brain is still starting").arg(Log::escaped(screen)));
}
