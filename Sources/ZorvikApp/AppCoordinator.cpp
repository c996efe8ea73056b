// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/AppCoordinator.h"

#include "ZorvikAction/GuardedActor.h"
#include "ZorvikAction/SafetyGuard.h"
#include "ZorvikAction/SystemActor.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikAction/linux/X11ActionPlatform.h"
#include "ZorvikApp/LoginItem.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikApp/linux/DesktopUrlOpener.h"
#include "ZorvikApp/linux/X11CaptureVeil.h"
#include "ZorvikApp/linux/X11UserIdle.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/linux/LinuxAudioBackends.h"
#include "ZorvikAudio/realtime/RealtimeHandoff.h"
#include "ZorvikAudio/realtime/RealtimePlayer.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikAudio/realtime/linux/LinuxRealtimeBackends.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikBridge/LaneRouter.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikGesture/linux/LinuxGestureBackends.h"
#include "ZorvikHUD/HUDBrainTrust.h"
#include "ZorvikHUD/HUDChoice.h"
#include "ZorvikHUD/PointerWatch.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/dock/AgentDock.h"
#include "ZorvikHUD/native/NativeHUD.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikHUD/web/WebHUD.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Settings.h"
#include "ZorvikKit/Text.h"
#include "ZorvikKit/WorkItem.h"
#include "ZorvikPlatform/linux/AtspiSession.h"
#include "ZorvikPlatform/linux/DesktopSessionProbe.h"

#include <QApplication>
#include <QFuture>
#include <QRegularExpression>

namespace {

const QString onboardingCompletedKey = QStringLiteral("ZorvikOnboardingCompleted");
const QString settingsUnsaved
    = QStringLiteral("Zorvik can't save its settings here, so changes will be lost when it quits.");

} // namespace

// Builds the real Linux services for the constructor. What several services need is made first:
// the cursor serves both the actor and the coordinator, and `env` decides the HUD and the session
// probe.
AppCoordinator::Services AppCoordinator::production(Settings& settings, Clock& clock)
{
    const QProcessEnvironment env = Env::processEnvironment();
    std::shared_ptr<VoiceHUD> hud;
    if (HUDChoice::isNative(env))
        hud = std::make_shared<NativeHUD>();
    else
        hud = std::make_shared<WebHUD>();
    auto agentDock = std::make_unique<AgentDock>();
    // The hold and toggle shortcuts are read from the settings once here, so audio starts with the
    // user's stored choice.
    auto audio = Audio::create(LinuxAudioBackends::make(),
        Audio::ShortcutSpecs {ShortcutStore::stored(settings, ShortcutStore::Which::hold),
            ShortcutStore::stored(settings, ShortcutStore::Which::toggle)},
        clock);
    auto bridge = BrainBridge::make(QStringLiteral("127.0.0.1"), brainPort(), BrainBridge::sessionToken(), clock);
    auto sidecar = BrainSidecar::resolved(settings, clock);

    const std::shared_ptr<ZorvikCursorWindow> cursor = ZorvikCursorWindow::shared();
    // The trailing orb rests beside a still pointer and wakes when the desktop reports a move.
    cursor->setPointerWatch(
        [](std::function<void()> moved) { return PointerWatch::desktop().start(std::move(moved)); });
    SystemActor::Platform platform = X11ActionPlatform::create(AtspiSession::start(), clock);
    // Our own captures show the desktop without the HUD's panels, the dock and screen windows.
    platform.veil = std::make_shared<X11CaptureVeil>();
    // Taken out before `platform` is moved into the `SystemActor` below. The guard's lambda holds
    // its own share of the window system, so it can ask for the frontmost app as long as the guard
    // lives.
    const std::shared_ptr<WindowSystem> windows = platform.windows;
    // The guard wraps the actor that does the work, and only the guard is handed on, so the
    // coordinator reaches the desktop actions through its checks.
    auto system = std::make_unique<GuardedActor>(
        std::make_unique<SystemActor>(cursor, std::move(platform), clock), SafetyGuard(),
        [windows] { return windows->frontmostApp(); }, GuardedActor::systemLog());

    auto realtimeVoice = RealtimeVoice::create(LinuxRealtimeBackends::make(), clock);
    auto gestures = HandGestureEngine::create(LinuxGestureBackends::engine(), clock);

    return Services {
        .settings = settings,
        .clock = clock,
        .hud = std::move(hud),
        .agentDock = std::move(agentDock),
        .audio = std::move(audio),
        .bridge = std::move(bridge),
        .sidecar = std::move(sidecar),
        .system = std::move(system),
        .realtimeVoice = std::move(realtimeVoice),
        .cursorOrb = cursor,
        .gestures = std::move(gestures),
        .opener = std::make_shared<DesktopUrlOpener>(),
        .loginItem = std::make_shared<LoginItem>(),
        .pinchDragPointer = LinuxGestureBackends::pinchDragPointer(),
        .userIdle = std::make_shared<X11UserIdle>(),
        .desktopSession = DesktopSessionProbe::probe(env),
    };
}

int AppCoordinator::brainPort()
{
    return brainPort(Env::value(QStringLiteral("HALVO_BRIDGE_PORT")));
}

// Turns the variable's text into a port. Unset or empty quietly gives the default; any other
// unusable value gives the default too, but with a log line. "8123" and "+8123" both give 8123,
// while "0", "70000" and "80a" fall back.
int AppCoordinator::brainPort(const std::optional<QString>& value)
{
    // The anchors demand that the whole text is a number. `toLongLong` alone would accept
    // surrounding blanks, so " 8123" is turned down here and not there.
    static const QRegularExpression wholeNumber(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!value || value->isEmpty())
        return BrainBridge::defaultPort;
    bool ok = false;
    // Without a match the conversion is not run and `ok` stays false. A number too long for 64
    // bits matches the pattern but makes `toLongLong` clear `ok`, so both cases end in the
    // fallback below.
    const qlonglong port = wholeNumber.match(*value).hasMatch() ? value->toLongLong(&ok) : 0;
    // A number that is no TCP port would leave the brain client without an address.
    if (!ok || port < 1 || port > 65535) {
        Log::write(QStringLiteral("[ZorvikApp] HALVO_BRIDGE_PORT \"%1\" is not a port from 1 to 65535; using %2")
                       .arg(Log::escaped(*value))
                       .arg(BrainBridge::defaultPort));
        return BrainBridge::defaultPort;
    }
    // The range check above guarantees that the value fits in an int.
    return int(port);
}

// Takes over the services and settles what is decided once per launch: the hands-free handoff, the
// pinned lane and whether onboarding is complete. Callbacks are connected later, in
// `applicationDidFinishLaunching`.
AppCoordinator::AppCoordinator(Services services)
    : settings(services.settings)
    , clock(services.clock)
    , hud(std::move(services.hud))
    , agentDock(std::move(services.agentDock))
    , audio(std::move(services.audio))
    , bridge(std::move(services.bridge))
    , sidecar(std::move(services.sidecar))
    , system(std::move(services.system))
    , realtimeVoice(std::move(services.realtimeVoice))
    , realtimeLastActivity(clock.now())
    , handsFreeHandoff(RealtimeHandoff::handsFree(Env::processEnvironment()))
    , pinnedLane(LaneRouter::pinnedLane(Env::processEnvironment()))
    , firstRunGate(settings.boolean(onboardingCompletedKey, false))
    , cursorOrb(std::move(services.cursorOrb))
    , gestures(std::move(services.gestures))
    , opener(std::move(services.opener))
    , loginItem(std::move(services.loginItem))
    , pinchDragPointer(std::move(services.pinchDragPointer))
    , userIdle(std::move(services.userIdle))
    , portLister(std::move(services.portLister))
    , desktopSession(services.desktopSession)
{
    // The brain binds the port this application talks to, whatever the environment said.
    sidecar->setBrainPort(bridge->baseURL().port(BrainBridge::defaultPort));
}

AppCoordinator::~AppCoordinator()
{
    // `hide` sleeps on this token, so a rest that is still waiting is woken instead of sleeping
    // out its time.
    lifetime.cancel();
    // Replaces the trust check installed at launch, so the HUD's global hook does not outlive the
    // coordinator that set it.
    HUDBrainTrust::install({});
    if (holdTimer)
        holdTimer->cancel();
    // The loop goes over pointers, so the handles are cancelled in place and not copied; a task
    // that was never started is an empty optional and is skipped. The turn's filler and points are
    // cancelled here but not in `applicationWillTerminate`.
    for (const std::optional<TaskHandle>* task :
        {&nudgePoll, &agentPoll, &observePoll, &realtimeIdlePoll, &turnFiller, &turnPoints})
        if (*task)
            (*task)->cancel();
}

// Connects the parts and then sets them going. The order matters: the audio callbacks are set
// before `arm` can run, and the sidecar's exit handler before `reconnect(true)` starts the brain,
// so early news finds its handler in place.
void AppCoordinator::applicationDidFinishLaunching()
{
    // The callbacks below can outlive the coordinator. Each one that uses it captures this
    // pointer, which turns null when the coordinator is destroyed, and tests it first.
    const QPointer<AppCoordinator> self(this);

    // 1. This launch's token signs every page request; it stays in memory and in the brain's environment only,
    // and goes out only while the listener on the port is known to be the brain this launch started. Until then
    // the HUD neither loads the brain's pages nor asks it for anything.
    BrainBridge::sessionToken();
    // The trust check goes into process-wide hooks, so it holds the bridge weakly; once the bridge
    // is gone the answer is simply "not trusted".
    const std::weak_ptr<BrainBridge> trustedBridge = bridge;
    const auto listenerTrusted = [trustedBridge] {
        const std::shared_ptr<BrainBridge> brain = trustedBridge.lock();
        return brain && brain->isListenerTrusted();
    };
    // Trust is asked anew on every call, not captured here. A page request therefore gets an empty
    // token until the listener is proven, and again after the brain has died.
    ScreenBridge::setTokenProvider(
        [listenerTrusted] { return listenerTrusted() ? BrainBridge::sessionToken() : QString(); });
    HUDBrainTrust::install(listenerTrusted);
    hud->setBrainReady(brainStatus.kind == BrainStatus::Kind::ready);

    // 2. Notch dashboard.
    if (HUDChoice::wantsNotchDashboard(Env::processEnvironment()))
        presentNotchDashboard();

    // 3. Menu bar.
    menuBar = std::make_unique<MenuBar>(MenuBar::Actions {
                                            .onTalk =
                                                [self] {
                                                    if (self)
                                                        self->beginTurn(std::nullopt, false, TurnSource::tap);
                                                },
                                            .onRetry =
                                                [self] {
                                                    if (self)
                                                        self->reconnect(true);
                                                },
                                            .onRevealBrain =
                                                [self] {
                                                    if (self)
                                                        self->revealBrainFolder();
                                                },
                                            .onQuit = [] { QCoreApplication::quit(); },
                                            .onScreen =
                                                [self](const QString& screen) {
                                                    if (self)
                                                        self->openBrainScreen(screen);
                                                },
                                            .onRecordShortcut =
                                                [self](ShortcutStore::Which which) {
                                                    if (self)
                                                        self->recordShortcut(which);
                                                },
                                            .onFixHotkey =
                                                [self] {
                                                    if (self)
                                                        self->fixHotkey();
                                                },
                                        },
        settings, loginItem, clock, opener);

    // 4. Shortcut status, from the arming attempt's thread.
    audio->onHotkeyStatus([self](const HotkeyStatus& status) {
        // The status arrives on the arming thread, so it is copied into the posted call. `self` is
        // tested inside that call, on the main thread, because a test made out here could be out
        // of date by the time the call runs.
        Main::post([self, status] {
            if (self)
                self->hotkeyStatusChanged(status);
        });
    });

    // 4b. The wake phrase saying why it cannot listen, from the thread that found out.
    audio->onWakeUnavailable([self](const QString& sentence) {
        Main::post([self, sentence] {
            if (self)
                self->wakeUnavailable(sentence);
        });
    });

    // 4c. A new wake name being learned in the background, from the learning's thread.
    audio->onWakeLearning([self](const WakeClassifiers::News& news) {
        Main::post([self, news] {
            if (self)
                self->wakeLearningChanged(news);
        });
    });

    // 4d. A home where the settings cannot be written.
    settings.onSaveFailed([self](const QString& file) {
        Main::post([self, file] {
            if (!self)
                return;
            // The log names the file, while the user sees only the plain sentence.
            Log::write(QStringLiteral("[ZorvikApp] settings can't be saved to ") + file);
            self->surface(settingsUnsaved);
        });
    });

    // 5. A brain that dies on its own is brought back quietly; whatever listens on its port from now on is not
    // trusted until proven ours again. An exit during a reconnect is that reconnect's failed attempt.
    sidecar->setOnUnexpectedExit([self] {
        if (!self)
            return;
        // Trust goes before the reconnect starts. From this line on the token provider returns an
        // empty string, so a stranger that takes over the freed port is not handed the token.
        self->bridge->setListenerTrusted(false);
        Log::write(QStringLiteral("[ZorvikApp] brain sidecar exited unexpectedly — reconnecting"));
        // Passes false, where the launch and the menu's retry pass true, because nobody asked for
        // this reconnect.
        self->reconnect(false);
    });

    // 6. The brain's voice and transcription.
    const std::weak_ptr<BrainBridge> weakBridge = bridge;
    // Audio keeps this function, so it holds the bridge weakly. When the bridge is gone the caller
    // gets a finished future without sound, and does not wait for an answer that cannot come.
    audio->setSpeechProvider([weakBridge](const QString& text) {
        if (const std::shared_ptr<BrainBridge> brain = weakBridge.lock())
            return brain->speech(text);
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    });
    // Follows the same rule as speech: without a bridge, the transcript is an empty optional that
    // is ready at once.
    audio->setTranscriptionProvider([weakBridge](const QByteArray& wav) {
        if (const std::shared_ptr<BrainBridge> brain = weakBridge.lock())
            return brain->transcribe(wav);
        return QtFuture::makeReadyFuture(std::optional<QString>());
    });

    // 7. Listening feedback, straight from the audio and recogniser threads (both displays hop to main).
    const std::weak_ptr<VoiceHUD> weakHUD = hud;
    // The level reaches the HUD directly on the audio thread, through a weak pointer. The
    // dashboard belongs to the coordinator, so it is touched only on the main thread, after `self`
    // has been tested.
    audio->onMicLevel([weakHUD, self](float level) {
        if (const std::shared_ptr<VoiceHUD> display = weakHUD.lock())
            display->level(double(level));
        Main::post([self, level] {
            if (self && self->notchDashboard)
                self->notchDashboard->level(double(level));
        });
    });
    const std::weak_ptr<ZorvikCursorWindow> weakCursor = cursorOrb;
    // Partial words go to three displays: the HUD and the cursor at once, on the recogniser's
    // thread, and the dashboard by way of the main thread.
    audio->onPartialTranscript([weakHUD, weakCursor, self](const QString& text) {
        if (const std::shared_ptr<VoiceHUD> display = weakHUD.lock())
            display->caption(text);
        if (const std::shared_ptr<ZorvikCursorWindow> cursor = weakCursor.lock())
            cursor->caption(text, false);
        Main::post([self, text] {
            if (self && self->notchDashboard)
                self->notchDashboard->caption(text);
        });
    });

    // 8. Realtime session.
    wireRealtime();

    // 9. A returning user's voice input is armed before the brain is up.
    const GateAction atLaunch = firstRunGate.launch();
    if (atLaunch.kind == GateAction::Kind::arm)
        arm(atLaunch.steps);
    else if (atLaunch.kind == GateAction::Kind::hold)
        Log::write(QStringLiteral("[ZorvikApp][first-run] holding voice input until the brain rules"));

    // 10. HUD.
    hud->configure(bridge->baseURL().port(BrainBridge::defaultPort));
    showHoldKeys();
    // The HUD's callbacks make no promise about their thread, so talk, submit and open are each
    // posted to the main thread before they touch the coordinator.
    hud->setOnTalk([self] {
        Main::post([self] {
            if (self)
                self->beginTurn(std::nullopt, false, TurnSource::tap);
        });
    });
    hud->setOnSubmit([self](const QString& text) {
        Main::post([self, text] {
            if (self)
                self->submitText(text);
        });
    });
    hud->setOnOpen([self](const QString& control) {
        Main::post([self, control] {
            if (self)
                self->hudOpen(control);
        });
    });

    // 11. Agent dock.
    agentDock->configure(bridge->baseURL().port(BrainBridge::defaultPort), QStringLiteral("/dock"));
    wireDock();

    // 12. Gestures.
    wireGestures();
    // Gestures are wired in every launch, but the camera opens only when the variable is exactly
    // "1"; "true" or "yes" leaves it closed.
    if (Env::value(QStringLiteral("HALVO_GESTURES")) == QStringLiteral("1")) {
        gestures->start();
        // The start is stamped with the coordinator's clock, so later times compared with it must
        // come from the same clock.
        gestureSettling.cameraStarted(clock.now());
        Log::write(QStringLiteral("[ZorvikApp] hand gestures ON — camera opening"));
    }

    // 13.
    Log::write(sidecar->diagnostics());

    // 14. Waking caption for a returning user.
    if (firstRunGate.stage == FirstRunGate::Stage::open) {
        // The HUD is brought up before the state and caption are set, and through `presentHUD`, so
        // the dashboard appears in its place when there is one.
        presentHUD();
        setState(HUD::State::thinking);
        setCaption(QStringLiteral("Waking Zorvik…"));
    }
    tellSessionFacts();

    // 15. The brain starts and is supervised in a task of its own.
    reconnect(true);

    // 16.
    cursorOrb->startFollowing();

    // 17. Development aid: hold the HUD in one state.
    if (Env::isSet(QStringLiteral("HALVO_HUD_HOLD")))
        startHUDHold();
}

// Runs once, early in the launch. From then on a non-null `notchDashboard` is what tells
// `presentHUD`, `setState`, `setCaption` and the other methods that the dashboard stands in for
// the HUD's own panel.
void AppCoordinator::presentNotchDashboard()
{
    const QPointer<AppCoordinator> self(this);
    notchDashboard = std::make_unique<NotchDashboardController>(clock);
    showBrainStatus();
    notchDashboard->present();
    // These handlers call the coordinator directly, without the hop to the main thread that the
    // HUD's callbacks make, so the dashboard has to raise them on the main thread.
    notchDashboard->onOpen = [self](const QString& control) {
        if (self)
            self->hudOpen(control);
    };
    // The dashboard's ask field: a typed turn, as from the HUD's.
    notchDashboard->onSubmit = [self](const QString& text) {
        if (self)
            self->submitText(text);
    };
    notchDashboard->onTalk = [self] {
        if (self)
            self->beginTurn(std::nullopt, false, TurnSource::tap);
    };
    notchDashboard->onCardDecision = [self](const QString& id, bool confirm) {
        if (self)
            self->decideCard(id, confirm);
    };
    // Action cards are read by the native HUD only. With the web HUD this cast gives null, and the
    // dashboard runs without cards, as the log line says.
    auto* native = dynamic_cast<NativeHUD*>(hud.get());
    if (native) {
        // The handler is set before `startCardFeed` below, so the first cards read already have
        // somewhere to go.
        native->setOnCards([self](const QList<ActionCardSpec>& cards) {
            if (self)
                self->cardsArrived(cards);
        });
    } else {
        Log::writeToStandardOutput(QStringLiteral(
            "[hud] the notch dashboard is on (it is the default now) with HALVO_NATIVE_HUD off — the dashboard will "
            "show NO action cards and its decisions are dead (the card reader belongs to the native panel). Unset "
            "HALVO_NATIVE_HUD to get cards, or set HALVO_NOTCH_DASHBOARD=0 for the shipping panel."));
    }
    // Only the panel disappears. The HUD object stays in use: `setState` and `setCaption` keep
    // feeding it, and the native one goes on reading cards for the dashboard.
    hud->hide();
    if (native)
        native->startCardFeed();
    Log::writeToStandardOutput(QStringLiteral("[hud] notch dashboard ON (the default) — the shipping notch panel is "
                                              "hidden for this launch; HALVO_NOTCH_DASHBOARD=0 brings it back"));
}

void AppCoordinator::startHUDHold()
{
    // The state is read once, at launch; the caption at every tick.
    holdHUD(hudState(Env::string(QStringLiteral("HALVO_HUD_HOLD"))));
}

// Sets the state again at each tick and then schedules itself, so whatever else changes the HUD is
// overridden within 1.2 seconds. The first tick also comes 1.2 seconds after the call, and the
// chain runs until the destructor cancels `holdTimer`.
void AppCoordinator::holdHUD(HUD::State state)
{
    const QPointer<AppCoordinator> self(this);
    holdTimer = clock.schedule(Clock::seconds(1.2), this, [self, state] {
        if (!self)
            return;
        self->setState(state);
        self->setCaption(
            Env::value(QStringLiteral("HALVO_HUD_CAPTION")).value_or(QStringLiteral("what's on my calendar today")));
        self->holdHUD(state);
    });
}

// Stops things in order: running actions first, then the camera, the polling tasks and the
// realtime voice, and the brain process last.
void AppCoordinator::applicationWillTerminate()
{
    interruptActions();
    gestures->stop();
    for (const std::optional<TaskHandle>* task : {&nudgePoll, &agentPoll, &observePoll, &realtimeIdlePoll})
        if (*task)
            (*task)->cancel();
    realtimeVoice->stop();
    sidecar->stop();
}

void AppCoordinator::applicationDidBecomeActive()
{
    // Coming to the front is taken as a chance to arm the shortcuts again; news of the attempt
    // arrives through the `onHotkeyStatus` handler set at launch.
    audio->retryHotkeyArming();
}

void AppCoordinator::launchedAgain()
{
    presentHUD();
    // The dashboard stays open for the same time that `restAfter` is given below, so the caption
    // and the opened dashboard end together.
    if (notchDashboard)
        notchDashboard->openFor(alreadyRunningOpen);
    // A turn in progress keeps what it shows; otherwise the user reads why the dashboard came up.
    if (turnInFlight || realtimeLive)
        return;
    setCaption(QStringLiteral("Zorvik is already running."));
    restAfter(alreadyRunningOpen);
}

// Brings up whichever display this launch uses. With a dashboard, the HUD's own panel is never
// shown here, since that would undo the `hide` in `presentNotchDashboard`.
void AppCoordinator::presentHUD()
{
    if (notchDashboard) {
        notchDashboard->present();
        // `presentNotchDashboard` has started the feed before, and this asks again at each
        // showing, so `startCardFeed` has to put up with repeated calls.
        if (auto* native = dynamic_cast<NativeHUD*>(hud.get()))
            native->startCardFeed();
    } else {
        hud->show();
    }
}

// Rests the display after a delay, unless something newer has been shown meanwhile. If the
// generation is 7 at the call and `setState(thinking)` makes it 8 during the sleep, the numbers
// differ and this rest is dropped.
QCoro::Task<> AppCoordinator::hide(double seconds)
{
    const QPointer<AppCoordinator> self(this);
    const quint64 generation = hudGeneration;
    // The coordinator may be destroyed during this wait, so nothing of it may be read afterwards
    // until `self` has been tested; the condition below tests it first for that reason.
    co_await clock.sleep(Clock::seconds(seconds), lifetime);
    // Whatever the HUD shows since then belongs to a later moment, which rests it itself.
    if (!self || hudGeneration != generation)
        co_return;
    // The displays are rested directly, not through `setState`; the HUD has its own call for it,
    // and the dashboard simply goes to idle.
    hud->rest();
    if (notchDashboard)
        notchDashboard->set(HUD::State::idle);
}

void AppCoordinator::setState(HUD::State state)
{
    // Going idle does not raise the generation, so a rest that is already waiting still runs. Any
    // other state raises it, even when it is the state already shown, and so cancels every earlier
    // rest.
    if (state != HUD::State::idle)
        ++hudGeneration;
    hud->set(state);
    if (notchDashboard)
        notchDashboard->set(state);
}

// A caption does not raise `hudGeneration`: text that changes without a new state does not hold
// off a rest that is already waiting.
void AppCoordinator::setCaption(const QString& text)
{
    hud->caption(text);
    if (notchDashboard)
        notchDashboard->caption(text);
}
