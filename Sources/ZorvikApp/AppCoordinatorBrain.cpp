// Brain supervision: starting the brain, replacing one that hangs, waiting for it to answer, ruling on a
// foreign brain on the port, the status line and the launch state.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikApp/UrlOpener.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/native/NativeHUD.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Settings.h"

#include <QAction>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <array>

namespace {

const QString cannotReach = QStringLiteral("Can't reach Zorvik's brain.");
const QString notInstalled = QStringLiteral("Zorvik's brain isn't installed.");

// Waits before each of the four attempts of a reconnect.
constexpr std::array<double, 4> attemptWaits {0, 0.4, 0.9, 1.8};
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
    if (self)
        reconnecting = false;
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
    // Named: a defaulted argument would be a temporary of the co_await expression (see runTurn).
    const std::shared_ptr<const PortLister> systemLister;

    // 3. Up to four attempts.
    bool ready = false;
    for (const double wait : attemptWaits) {
        if (wait > 0) {
            co_await clock.sleep(Clock::seconds(wait), lifetime);
            if (!self)
                co_return;
        }
        if (sidecar->isRunning()) {
            const bool healthy = co_await bridge->health();
            if (!self)
                co_return;
            if (!healthy)
                sidecar->stop(); // a hung brain: its exit is expected and never clears its successor
        }
        if (!sidecar->isRunning()) {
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
        if (!healthy) {
            Log::write(QStringLiteral("[ZorvikApp] brain not healthy yet — retrying"));
            continue;
        }
        StateProbe probe = co_await bridge->probeState();
        if (!self)
            co_return;
        // Only the brain this application launched (or its descendant) is trusted: any other listener that
        // answers is handled like one that refuses our token.
        const int port = bridge->baseURL().port(BrainBridge::defaultPort);
        if (probe.kind == StateProbe::Kind::answered) {
            const PortOwnership::Owner owner = co_await sidecar->listenerOwner(port, systemLister);
            if (!self)
                co_return;
            if (owner == PortOwnership::Owner::foreign) {
                Log::write(QStringLiteral("[ZorvikApp] the brain answering on port %1 is not the one this app started")
                               .arg(port));
                probe = StateProbe::unauthorized();
            }
        }
        const OrphanBrainGate::Verdict verdict = orphanGate.decide(probe);
        if (verdict == OrphanBrainGate::Verdict::evict) {
            Log::write(
                QStringLiteral("[ZorvikApp] a foreign brain holds port %1 — evicting it (once) and starting ours")
                    .arg(port));
            sidecar->stop();
            co_await BrainSidecar::evictListener(port, evictionGrace, systemLister, clock);
            if (!self)
                co_return;
            continue;
        }
        if (verdict == OrphanBrainGate::Verdict::surrender) {
            const QString sentence = OrphanBrainGate::surrenderSentence();
            Log::write(QStringLiteral("[ZorvikApp] orphan healing already attempted and the port still answers 401 — "
                                      "giving up: ")
                + sentence);
            setBrainStatus(BrainStatus::down(sentence));
            showBrainError(sentence);
            co_return;
        }
        // proceed, unchanged (the state was unreadable although the brain answers) and tolerate.
        ready = true;
        break;
    }

    if (!ready) {
        // 5.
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
    startAgentPolling();
    co_await cacheRealtimeAvailability();
}

QCoro::Task<bool> AppCoordinator::waitForHealth(double timeoutSeconds)
{
    const QPointer<AppCoordinator> self(this);
    const std::shared_ptr<BrainBridge> brain = bridge;
    Clock& time = clock;
    const CancelToken token = lifetime;
    const Clock::TimePoint deadline = time.now() + Clock::seconds(std::max(timeoutSeconds, 0.0));
    while (time.now() < deadline) {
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
    brainStatus = std::move(status);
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
    showCaptionThenRest(3.5);
}

void AppCoordinator::revealBrainFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return;
    const QString folder = base + QStringLiteral("/Zorvik");
    QDir().mkpath(folder); // a failure still opens whatever is there
    if (opener)
        opener->open(QUrl::fromLocalFile(folder));
}
