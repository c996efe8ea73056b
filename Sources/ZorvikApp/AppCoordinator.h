// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/BrainSidecar.h"
#include "ZorvikApp/TaskHandle.h"
#include "ZorvikAudio/TurnSource.h"
#include "ZorvikAudio/realtime/RealtimeSessionKind.h"
#include "ZorvikAudio/shortcuts/HotkeyBinding.h"
#include "ZorvikAudio/shortcuts/HotkeyStatus.h"
#include "ZorvikAudio/wake/WakeClassifiers.h"
#include "ZorvikBridge/AgentProgress.h"
#include "ZorvikBridge/GuidePointRelay.h"
#include "ZorvikBridge/OrphanBrainGate.h"
#include "ZorvikBridge/VoiceLane.h"
#include "ZorvikBridge/records/AgentEvent.h"
#include "ZorvikBridge/records/BrainAction.h"
#include "ZorvikBridge/records/BrainError.h"
#include "ZorvikBridge/records/BrainReply.h"
#include "ZorvikBridge/records/GuidePoint.h"
#include "ZorvikBridge/records/Nudge.h"
#include "ZorvikGesture/Gesture.h"
#include "ZorvikGesture/GestureSettling.h"
#include "ZorvikHUD/HUD.h"
#include "ZorvikHUD/cards/ActionCardSpec.h"
#include "ZorvikKit/CancelToken.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikKit/DesktopSession.h"
#include "ZorvikKit/ShortcutStore.h"
#include "ZorvikLaunch/FirstRunGate.h"
#include "ZorvikLaunch/GateAction.h"
#include "ZorvikLaunch/LaunchStep.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class AgentDock;
class Audio;
class BrainBridge;
class GuardedActor;
class HandGestureEngine;
class LoginItem;
class MenuBar;
class NotchDashboardController;
class PinchDragPointer;
class RealtimeVoice;
class ScreenHost;
class ScreenPanelHost;
class Settings;
class ShortcutRecorder;
class UrlOpener;
class UserIdle;
class VoiceHUD;
class WorkItem;
class ZorvikCursorWindow;

// The application's composition root: it holds every long-lived object, wires their callbacks together when
// the application has finished launching, supervises the brain, runs each turn from its trigger to the HUD's
// rest, and stops the background work and the brain when the application ends. Main thread only: every
// callback it installs on another object holds it weakly and reaches it on the main thread.
//
// Source files by area: AppCoordinator.cpp (construction, launch, termination, the two HUD helpers),
// AppCoordinatorBrain.cpp (brain supervision), AppCoordinatorLaunch.cpp (first-run actions and launch steps),
// AppCoordinatorTurns.cpp (the turn loop), AppCoordinatorReplies.cpp (reply effects), AppCoordinatorRealtime.cpp
// (the realtime lane), AppCoordinatorGestures.cpp, AppCoordinatorScreens.cpp (screens, HUD commands, cards),
// AppCoordinatorFeeds.cpp (agent events, observation, nudges, the dock), AppCoordinatorShortcuts.cpp.
class AppCoordinator : public QObject {
public:
    // The coordinator's view of the brain.
    struct BrainStatus {
        enum class Kind { down, starting, ready };

        Kind kind = Kind::starting;
        QString reason; // only for down: the user-facing reason

        static BrainStatus down(QString reason) { return {Kind::down, std::move(reason)}; }
        static BrainStatus starting() { return {Kind::starting, {}}; }
        static BrainStatus ready() { return {Kind::ready, {}}; }

        bool isDown() const { return kind == Kind::down; }
        bool operator==(const BrainStatus&) const = default;
    };

    // Everything the coordinator drives. `production` builds the real ones; tests put fakes in.
    struct Services {
        Settings& settings;
        Clock& clock;
        std::shared_ptr<VoiceHUD> hud;
        std::shared_ptr<AgentDock> agentDock;
        std::shared_ptr<Audio> audio;
        std::shared_ptr<BrainBridge> bridge;
        std::unique_ptr<BrainSidecar> sidecar;
        std::shared_ptr<GuardedActor> system;
        std::shared_ptr<RealtimeVoice> realtimeVoice;
        std::shared_ptr<ZorvikCursorWindow> cursorOrb;
        std::shared_ptr<HandGestureEngine> gestures;
        std::shared_ptr<UrlOpener> opener; // opens the brain folder
        std::shared_ptr<LoginItem> loginItem;
        // Moves the real pointer while a pinch is dragged; none: the pinch moves nothing.
        std::shared_ptr<PinchDragPointer> pinchDragPointer {};
        // How long the user has been away from the keyboard and pointer; none: nothing is observed.
        std::shared_ptr<UserIdle> userIdle {};
        // Who listens on the brain's port; none: the system's own lister.
        std::shared_ptr<const PortLister> portLister {};
        // What this login session lets the assistant do; everything, unless a probe says otherwise.
        DesktopSession desktopSession {};
    };

    // The system's objects, built in their fixed order on the desktop this process runs on.
    static Services production(Settings& settings, Clock& clock = Clock::system());

    // The brain's port from HALVO_BRIDGE_PORT: a whole base-10 number with an optional sign and nothing else;
    // 8765 when the variable is unset or holds anything else, or a number that is no TCP port.
    static int brainPort();
    static int brainPort(const std::optional<QString>& value);

    explicit AppCoordinator(Services services);
    ~AppCoordinator() override;
    AppCoordinator(const AppCoordinator&) = delete;
    AppCoordinator& operator=(const AppCoordinator&) = delete;

    // ── Lifecycle ───────────────────────────────────────────────────────────────────────────────────────────

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void applicationDidBecomeActive();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // Zorvik was started again while this one runs: the dashboard opens and says so.
    void launchedAgain();
    // How long it stays open (and the caption up) for that, unless the pointer holds it.
    static constexpr double alreadyRunningOpen = 6;

    // Brings the HUD up: the notch dashboard when there is one, else the HUD window.
    void presentHUD();
    // Rests the HUD after `seconds` (never hides it).
    QCoro::Task<> hide(double seconds);

    // ── Brain supervision ───────────────────────────────────────────────────────────────────────────────────

    // Starts a reconnect unless one runs (then the request is dropped).
    void reconnect(bool announce);
    QCoro::Task<> performReconnect(bool announce);
    QCoro::Task<bool> waitForHealth(double timeoutSeconds);
    void setBrainStatus(BrainStatus status);
    // The dashboard says what the tray says.
    void showBrainStatus();
    QCoro::Task<> applyLaunchState();
    void confirmReadyOnHUD();
    void showBrainError(const QString& message);
    void revealBrainFolder();
    // A screen chosen in the menu: the brain's page, once the brain is ours; the reason it is not, when it is down.
    void openBrainScreen(const QString& screen);

    // ── First-run gate actions and launch steps ─────────────────────────────────────────────────────────────

    void perform(const GateAction& action);
    void arm(const QList<LaunchStep>& steps);
    void holdForOnboarding();
    void screenClosed(const QString& screen);
    void registerLaunchAtLogin();

    // ── Turn loop ───────────────────────────────────────────────────────────────────────────────────────────

    void beginTurn(const std::optional<QString>& text, bool fromTutorial, std::optional<TurnSource> source);
    // A typed turn from an ask field (the HUD's or the notch dashboard's).
    void submitText(const QString& text);
    // Shows and speaks one line outside any turn.
    void surface(const QString& text);
    QCoro::Task<> hideAfterSpeaking();

    // ── Reply effects ───────────────────────────────────────────────────────────────────────────────────────

    static HUD::State hudState(const QString& name);
    void showGuidePoints(const QList<GuidePoint>& points);
    // The frame of the screen under the pointer in global top-left coordinates, or nothing without screens.
    static std::optional<QRectF> screenUnderPointer();
    QCoro::Task<> execute(const QList<BrainAction>& actions);
    // Stops the reply's actions before the next one (a new turn, or quitting); nothing when none run.
    void interruptActions();
    // Shows, speaks and carries out an answered turn's reply.
    QCoro::Task<> applyReply(const BrainReply& reply);

    // ── Realtime lane ───────────────────────────────────────────────────────────────────────────────────────

    void pushToTalkDown();
    void startRealtime(bool manualTurns, bool announce, RealtimeSessionKind kind);
    void stopRealtime(bool settleHUD);
    void meterRealtime(std::optional<Clock::TimePoint> started);
    void startRealtimeIdleWatch();
    void silenceEveryMouth();
    QCoro::Task<> cacheRealtimeAvailability();
    void enableWakeWordIfAllowed();
    // The wake phrase cannot listen: the sentence is shown and said, once per run.
    void wakeUnavailable(const QString& sentence);
    // A new wake name's learning went on, or ended: the tray's tooltip says how far it is, the log how it ended.
    void wakeLearningChanged(const WakeClassifiers::News& news);
    // Installs the realtime session's six callbacks (at launch).
    void wireRealtime();

    // ── Gestures ────────────────────────────────────────────────────────────────────────────────────────────

    void setGestures(bool on);
    void wireGestures();
    void handleGesture(Gesture gesture);
    static QList<QRectF> activeDisplayBounds();

    // ── Screens, HUD commands and card decisions ────────────────────────────────────────────────────────────

    // The brain's screens, created on first use.
    ScreenHost& screens();
    // The brain's first-run screen.
    static inline const QString onboardingScreen = QStringLiteral("onboarding");
    void driveHUD(const QString& function, const QJsonArray& arguments);
    static QString encode(const QJsonArray& arguments);
    void hudOpen(const QString& control);
    void decideCard(const QString& id, bool confirm);
    // The native panel's card lists, handed to the notch dashboard.
    void cardsArrived(const QList<ActionCardSpec>& cards);

    // ── Brain feeds and the dock ────────────────────────────────────────────────────────────────────────────

    void startAgentPolling();
    void applyAgentEvent(const AgentEvent& event);
    void applyPortalEvent(const AgentEvent& event);
    static QString js(const QString& function, const QJsonArray& arguments);
    void startObservePolling();
    void startNudgePolling();
    // The brain's feeds (agent events, nudges, observation and the panel's cards) run only while the brain is
    // ours and ready: they stop when it goes down and start again, as far as they are armed, when it is back.
    void brainFeedsFollow(bool ready);
    static void cancelPoll(std::optional<TaskHandle>& poll);
    // Installs the dock's three callbacks (at launch, after the dock is configured).
    void wireDock();

    // ── Shortcuts ───────────────────────────────────────────────────────────────────────────────────────────

    void hotkeyStatusChanged(const HotkeyStatus& status);
    void fixHotkey();
    // Tells the user, once at launch, each thing this session will not let the assistant do; during first-run
    // onboarding only the log has them until the gate opens, when they are shown and said once.
    void tellSessionFacts();
    void showSessionFacts();
    // Puts the bound hold-to-talk shortcut into every display's keycaps.
    void showHoldKeys();
    void recordShortcut(ShortcutStore::Which which);
    void shortcutCaptured(ShortcutStore::Which which, const HotkeyBinding& binding);

    // ── What the coordinator holds, for tests ───────────────────────────────────────────────────────────────

    const BrainStatus& currentBrainStatus() const { return brainStatus; }
    const FirstRunGate& currentFirstRunGate() const { return firstRunGate; }
    bool isReconnecting() const { return reconnecting; }
    bool isTurnInFlight() const { return turnInFlight; }
    bool isPushToTalkArmed() const { return pushToTalkArmed; }
    bool hasNudgePoll() const { return nudgePoll.has_value(); }
    bool hasObservePoll() const { return observePoll.has_value(); }
    bool hasAgentPoll() const { return agentPoll.has_value(); }
    MenuBar* menu() const { return menuBar.get(); }
    NotchDashboardController* dashboard() const { return notchDashboard.get(); }

private:
    // Turn loop helpers.
    QCoro::Task<> runTurn(std::optional<QString> typed);
    void startTurnTask(std::optional<QString> text);
    // Asks the first typed question that waits, once no turn runs and the brain is not down or coming back.
    void askWaiting();
    // Shows the questions that wait where they were typed.
    void showWaiting();
    QCoro::Task<> runFailurePath(BrainError error);
    QCoro::Task<> handOff(VoiceLane lane, TurnSource source);
    TaskHandle startFiller();
    TaskHandle startLivePoints();
    void stopTurnTasks();
    QCoro::Task<> pollLivePoints(CancelToken token);
    // HUD and dashboard together.
    void setState(HUD::State state);
    void setCaption(const QString& text);
    // Launch helpers.
    void presentNotchDashboard();
    void armPushToTalk();
    void startHUDHold();
    void holdHUD(HUD::State state);
    QCoro::Task<> readStateAfterOnboarding();
    QCoro::Task<> showCaptionThenRest(double seconds);
    QCoro::Task<> showBrainErrorThenRest(double seconds);
    QCoro::Task<> runReconnect(bool announce);
    // What became of a port held by a listener that is not our brain.
    enum class PortClaim { cleared, stillHeld, surrendered };
    // Clears the port of an orphaned brain, once between two answered probes; gives up (and tells the user)
    // when the eviction was spent or the holder is a program that is not a brain of ours.
    QCoro::Task<PortClaim> claimPort(int port);
    void surrender(const QString& sentence, const QString& logPrefix);
    // Stops our brain and takes back the trust in the port's listener.
    void dropBrain();
    // The shortcut recorder captured or was given up: forgets it and, once its keys have settled, lets the
    // shortcuts fire again.
    void recorderGone();

    // ── Fields, in the order they are built ──
    Settings& settings;
    Clock& clock;
    const std::shared_ptr<VoiceHUD> hud;
    std::unique_ptr<NotchDashboardController> notchDashboard;
    const std::shared_ptr<AgentDock> agentDock;
    const std::shared_ptr<Audio> audio;
    const std::shared_ptr<BrainBridge> bridge;
    const std::unique_ptr<BrainSidecar> sidecar;
    const std::shared_ptr<GuardedActor> system;
    const std::shared_ptr<RealtimeVoice> realtimeVoice;
    bool realtimeAvailable = false;
    bool realtimeLive = false;
    std::optional<Clock::TimePoint> realtimeStartedAt;
    bool holdKeyDown = false;
    RealtimeSessionKind realtimeKind = RealtimeSessionKind::handoff;
    bool realtimeUsed = false;
    Clock::TimePoint realtimeLastActivity;
    std::optional<Clock::TimePoint> realtimeUnusedClosedAt;
    std::optional<TaskHandle> realtimeIdlePoll;
    const bool handsFreeHandoff;
    const std::optional<VoiceLane> pinnedLane;
    TurnSource turnSource = TurnSource::wakeWord;
    bool realtimeShouldHandBack = false;
    QSet<QString> wakeTroubleTold; // the wake phrase's sentences already shown
    bool sessionFactsShown = false;
    std::unique_ptr<MenuBar> menuBar;
    std::unique_ptr<ScreenHost> screenHost; // `screens()`, made on first use
    FirstRunGate firstRunGate;
    bool pushToTalkArmed = false;
    std::shared_ptr<ShortcutRecorder> shortcutRecorder;
    std::optional<TaskHandle> agentPoll;
    // The reply's actions while they run off the main thread.
    std::optional<TaskHandle> actionRun;
    std::optional<TaskHandle> observePoll;
    AgentProgress agentProgress;
    bool orbDocked = false;
    // Raised whenever the HUD is given something to show; a rest asked for under an older value is stale.
    quint64 hudGeneration = 0;
    std::optional<Clock::TimePoint> lastDockReload;
    std::shared_ptr<WorkItem> dockReload; // a reload waiting for the rate limit
    bool turnInFlight = false;
    // Questions typed while a turn ran, asked in order once it is over.
    QStringList typedWaiting;
    GuidePointRelay guidePoints;
    bool nudgeInFlight = false;
    std::optional<TaskHandle> nudgePoll;
    bool nudgesArmed = false; // nudges and observation are wanted once the brain is ready
    bool observationArmed = false;
    std::shared_ptr<WorkItem> holdTimer; // the next tick of the HUD-hold aid
    const std::shared_ptr<ZorvikCursorWindow> cursorOrb;
    const std::shared_ptr<HandGestureEngine> gestures;
    GestureSettling gestureSettling;
    BrainStatus brainStatus = BrainStatus::starting();
    bool reconnecting = false;
    OrphanBrainGate orphanGate {true};

    // ── Collaborators beyond the coordinator's own state ──
    const std::shared_ptr<UrlOpener> opener;
    const std::shared_ptr<LoginItem> loginItem;
    // The running turn's filler and live-point tasks, while its brain request is out.
    std::optional<TaskHandle> turnFiller;
    std::optional<TaskHandle> turnPoints;
    // Cancelled when the coordinator goes, which wakes every sleeping task so that it can end.
    CancelToken lifetime;

    // ── Realtime lane, gestures, screens, brain feeds and shortcuts: helpers and collaborators ──
public:
    // A remote-procedure body: {"method": method, key: value}, compact.
    static QByteArray rpcBody(const QString& method, const QString& key, const QJsonValue& value);
    bool isRealtimeLive() const { return realtimeLive; }
    bool isRealtimeAvailable() const { return realtimeAvailable; }
    bool isOrbDocked() const { return orbDocked; }
    bool hasShortcutRecorder() const { return shortcutRecorder != nullptr; }
    ShortcutRecorder* openShortcutRecorder() const { return shortcutRecorder.get(); }

private:
    QCoro::Task<> openRealtime(bool manualTurns, bool announce);
    QCoro::Task<> watchRealtimeIdle(CancelToken token);
    // Realtime voice could not be had: it counts as unavailable, and a held hold key runs a classic hold turn
    // instead; true when that turn began.
    bool fallBackFromRealtime();
    // The session ended before its connection reached the service.
    void realtimeNeverConnected();
    // Something happened in the realtime session.
    void markRealtimeActivity();
    // Rests the HUD after `seconds` without anyone waiting for it.
    void restAfter(double seconds);
    ScreenPanelHost* screenPanel() const;
    // The agent page shows the event, when it is one the page shows.
    void callAgentPage(const AgentEvent& event);
    QCoro::Task<> pollAgentEvents(CancelToken token);
    QCoro::Task<> pollObservation(CancelToken token);
    QCoro::Task<> pollNudges(CancelToken token);
    QCoro::Task<> presentNudges(QList<Nudge> nudges, CancelToken token);
    // Sends a dock message to the brain; a state-changing one that succeeded reloads the dock.
    QCoro::Task<> forwardDockMessage(QString method, QJsonArray arguments, bool changesState);
    // Reloads the dock now, or once when the rate limit allows; reloads asked for meanwhile fold into that one.
    void reloadDockSoon();

    const std::shared_ptr<PinchDragPointer> pinchDragPointer;
    const std::shared_ptr<UserIdle> userIdle;
    const std::shared_ptr<const PortLister> portLister; // none: the system's own
    const DesktopSession desktopSession;
};
