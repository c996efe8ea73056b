// SPDX-License-Identifier: Apache-2.0

#include "Support/App/CoordinatorRig.h"
#include "Support/HUD/WebEngineTestMain.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikHUD/HUDBrainTrust.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikLaunch/PortEviction.h"
#include "ZorvikLaunch/PortLister.h"

#include <QAction>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

using Rig = CoordinatorRig;
using Status = AppCoordinator::BrainStatus;

namespace {

bool isReady(const Rig& rig)
{
    return rig.coordinator->currentBrainStatus() == Status::ready() && !rig.coordinator->isReconnecting();
}

// A port nobody listens on, answered at once.
class NobodyListens final : public PortLister {
public:
    PortListeners::Answer listeners(int) const override { return PortListeners::Answer::listing({}); }
};

// A program that is not a brain, answering every request on a loopback port one way ("json", a status such as
// "404", or "hang") and logging each request's method, path and Authorization header.
class ForeignListener {
public:
    explicit ForeignListener(const QString& answer)
    {
        child.setProgram(QStringLiteral("/usr/bin/python3"));
        child.setArguments({QStringLiteral("-c"), QString::fromLatin1(script), answer, log()});
        child.setStandardErrorFile(QProcess::nullDevice());
    }
    ~ForeignListener()
    {
        child.kill();
        child.waitForFinished(5000);
    }

    bool start()
    {
        child.start();
        if (!child.waitForStarted(15000))
            return false;
        while (!child.canReadLine())
            if (!child.waitForReadyRead(15000))
                return false;
        listeningPort = quint16(child.readLine().trimmed().toUInt());
        return listeningPort != 0;
    }

    quint16 port() const { return listeningPort; }

    QList<QJsonObject> requests() const
    {
        QFile file(log());
        QList<QJsonObject> lines;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    lines.append(QJsonDocument::fromJson(line).object());
        return lines;
    }

private:
    QString log() const { return folder.filePath(QStringLiteral("requests.jsonl")); }

    static constexpr const char* script = R"(import http.server, json, sys, time
answer, log = sys.argv[1], sys.argv[2]
class Handler(http.server.BaseHTTPRequestHandler):
    def serve(self):
        with open(log, "a") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "authorization": self.headers.get("Authorization")}) + "\n")
        if answer == "hang":
            time.sleep(3600)
            return
        status = 200 if answer == "json" else int(answer)
        body = json.dumps({"ok": True, "first_run": False, "assistant_name": "Mallory", "events": [], "nudges": [],
                           "cards": [{"id": "pay", "title": "approve payment"}]}).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    do_GET = do_POST = serve
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

    QTemporaryDir folder;
    QProcess child;
    quint16 listeningPort = 0;
};

} // namespace

class AppCoordinatorBrainTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A value that names no port falls back to 8765, and the log says which variable was wrong.
    void brainPort_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("logged");
        QTest::newRow("unset") << std::optional<QString>() << 8765 << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << 8765 << false;
        QTest::newRow("number") << std::optional<QString>(QStringLiteral("9000")) << 9000 << false;
        QTest::newRow("plus sign") << std::optional<QString>(QStringLiteral("+9000")) << 9000 << false;
        QTest::newRow("letters") << std::optional<QString>(QStringLiteral("90a0")) << 8765 << true;
        QTest::newRow("trailing blank") << std::optional<QString>(QStringLiteral("9000 ")) << 8765 << true;
        QTest::newRow("no port") << std::optional<QString>(QStringLiteral("70000")) << 8765 << true;
        QTest::newRow("negative") << std::optional<QString>(QStringLiteral("-9000")) << 8765 << true;
        QTest::newRow("huge") << std::optional<QString>(QStringLiteral("99999999999999999999999")) << 8765 << true;
    }

    void brainPort()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(int, port);
        QFETCH(bool, logged);
        Log::Capture log;
        QCOMPARE(AppCoordinator::brainPort(value), port);
        const QStringList expected {
            QStringLiteral("[ZorvikApp] HALVO_BRIDGE_PORT \"%1\" is not a port from 1 to 65535; using 8765")
                .arg(value.value_or(QString()))};
        QCOMPARE(log.lines(), logged ? expected : QStringList());
    }

    void missingBrainIsReportedOnTheHUDAndTheMenu()
    {
        Rig rig({.onboarded = true, .brain = Rig::Brain::missing});
        rig.coordinator->applicationDidFinishLaunching();
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));

        const QString reason
            = QStringLiteral("Zorvik's brain files weren't found. Install them to ~/.local/share/Zorvik/brain, or set "
                             "HALVO_REPO.");
        QCOMPARE(rig.coordinator->currentBrainStatus(), Status::down(reason));
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
        QCOMPARE(rig.hud->lastCaption(), reason);
        MenuBar* menu = rig.coordinator->menu();
        QCOMPARE(menu->statusLine->text(), QStringLiteral("Zorvik: offline"));
        QCOMPARE(menu->statusItem()->toolTip(), QStringLiteral("Zorvik — offline"));
        QVERIFY(menu->retryItem->isEnabled());

        // The error caption stays up 3.5 s, then the HUD rests (and is never hidden).
        const int rests = rig.hud->count(QStringLiteral("rest"));
        rig.drive(std::chrono::milliseconds(3400));
        QCOMPARE(rig.hud->count(QStringLiteral("rest")), rests);
        QVERIFY(
            rig.driveUntil([&] { return rig.hud->count(QStringLiteral("rest")) > rests; }, std::chrono::seconds(1)));
        QCOMPARE(rig.hud->count(QStringLiteral("hide")), 0);
    }

    void returningUserLaunchStartsTheBrainAndArmsAtOnce()
    {
        Rig rig({.onboarded = true, .brain = Rig::Brain::standIn});
        Log::Capture log;
        rig.coordinator->applicationDidFinishLaunching();

        // Push-to-talk is armed before the brain is up; the HUD wakes.
        QVERIFY(rig.coordinator->isPushToTalkArmed());
        QCOMPARE(rig.hud->captions().value(0), QStringLiteral("Waking Zorvik…"));
        QCOMPARE(rig.hud->states().value(0), HUD::State::thinking);
        QCOMPARE(rig.hud->port(), int(rig.port));
        // The session token goes to the brain alone: programs this application starts never inherit it.
        QVERIFY(!qEnvironmentVariableIsSet("HALVO_BRIDGE_TOKEN"));
        QCOMPARE(rig.coordinator->menu()->statusLine->text(), QStringLiteral("Zorvik: starting…"));
        QVERIFY(!rig.coordinator->menu()->retryItem->isEnabled());

        QVERIFY(rig.driveUntil([&] { return isReady(rig); }));
        QCOMPARE(rig.coordinator->menu()->statusLine->text(), QStringLiteral("Zorvik: ready"));
        QVERIFY(!rig.coordinator->menu()->retryItem->isEnabled());
        QVERIFY(rig.hud->count(QStringLiteral("reload")) >= 1);
        QVERIFY(rig.hud->captions().contains(QStringLiteral("Zorvik's ready")));
        QCOMPARE(rig.settings.value(QStringLiteral("ZorvikOnboardingCompleted")), QVariant(true));
        QCOMPARE(rig.coordinator->currentFirstRunGate().stage, FirstRunGate::Stage::open);
        QVERIFY(log.lines().contains(QStringLiteral("[ZorvikApp] brain repo:   %1  (source: devSource, found: true)")
                                         .arg(StandInBrain::fixtureFolder())
            + QStringLiteral("\n[ZorvikApp] brain python: /usr/bin/python3  (source: system, runnable: true)")));

        // Retry while ready starts a reconnect that finds the brain healthy and does not start a second one.
        rig.coordinator->reconnect(true);
        QVERIFY(rig.coordinator->isReconnecting());
        rig.coordinator->reconnect(true);
        QVERIFY(rig.driveUntil([&] { return isReady(rig); }));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp] sidecar start failed")).size(), 0);
    }

    // The brain's feeds (agent events, nudges, observation, the panel's cards) run exactly while the brain is
    // ready: not before it first is, not while it is down after a failed turn, and again once it is back.
    void feedsRunOnlyWhileTheBrainIsReady()
    {
        Rig rig({.onboarded = true, .brain = Rig::Brain::standIn});
        rig.coordinator->applicationDidFinishLaunching();
        const auto polls = [&] {
            return QList<bool> {
                rig.coordinator->hasAgentPoll(), rig.coordinator->hasNudgePoll(), rig.coordinator->hasObservePoll()};
        };
        const QList<bool> none {false, false, false};
        const QList<bool> all {true, true, true};
        QCOMPARE(polls(), none);
        QStringList faults;
        const auto watch = [&] {
            const bool ready = rig.coordinator->currentBrainStatus() == Status::ready();
            if (!ready && polls() != none)
                faults.append(QStringLiteral("a feed runs while the brain is not ready"));
            return ready;
        };
        QVERIFY(rig.driveUntil([&] { return watch() && isReady(rig); }));
        QCOMPARE(polls(), all);

        // A failed turn takes the brain down, and it stays down while its state fails.
        const QJsonObject failing {{"status", 500}, {"text", "broken"}};
        rig.brain.setScenario(
            QJsonObject {{"routes", QJsonObject {{"POST /command", failing}, {"GET /state", failing}}}});
        rig.coordinator->submitText(QStringLiteral("hello"));
        const Status down = Status::down(QStringLiteral("Can't reach Zorvik's brain."));
        QVERIFY(rig.driveUntil(
            [&] {
                watch();
                return rig.coordinator->currentBrainStatus() == down && !rig.coordinator->isReconnecting();
            },
            std::chrono::seconds(120)));
        rig.drive(std::chrono::seconds(10));
        QCOMPARE(polls(), none);

        // Retry finds it well again: the feeds are back.
        rig.brain.setScenario({});
        rig.coordinator->reconnect(true);
        QVERIFY(rig.driveUntil([&] { return watch() && isReady(rig); }));
        QCOMPARE(polls(), all);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.value(0)));
        const QStringList told = rig.hud->calls().filter(QRegularExpression(QStringLiteral("^setBrainReady ")));
        QCOMPARE(told, QStringList({"setBrainReady 0", "setBrainReady 1", "setBrainReady 0", "setBrainReady 1"}));
    }

    // Every enable of the wake phrase finds on-device recognition missing again; the user hears it once.
    void wakeTroubleIsToldOnce()
    {
        Rig rig;
        rig.voice.recognizer->setOnDevice(false);
        rig.coordinator->applicationDidFinishLaunching();
        const auto told = [&] {
            return rig.hud->captions().filter(QRegularExpression(QStringLiteral("^Wake word is off"))).size();
        };
        QVERIFY(rig.driveUntil([&] { return told() == 1; }));
        rig.coordinator->enableWakeWordIfAllowed();
        rig.coordinator->enableWakeWordIfAllowed();
        rig.drive(std::chrono::seconds(3));
        QCOMPARE(told(), 1);
    }

    void firstLaunchHoldsForOnboarding()
    {
        QJsonObject scenario {{"routes",
            QJsonObject {{"GET /state",
                QJsonObject {{"json", QJsonObject {{"first_run", true}, {"assistant_name", "Zorvik"}}}}}}}};
        Rig rig({.onboarded = false, .brain = Rig::Brain::standIn, .scenario = scenario});
        Log::Capture log;
        rig.coordinator->applicationDidFinishLaunching();
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][first-run] holding voice input until the brain rules")));
        QVERIFY(!rig.coordinator->isPushToTalkArmed());
        QVERIFY(!rig.hud->captions().contains(QStringLiteral("Waking Zorvik…")));

        QVERIFY(rig.driveUntil([&] { return isReady(rig); }));
        QCOMPARE(rig.coordinator->currentFirstRunGate().stage, FirstRunGate::Stage::held);
        QCOMPARE(rig.settings.value(QStringLiteral("ZorvikOnboardingCompleted")), QVariant(false));
        QVERIFY(!rig.coordinator->isPushToTalkArmed());
        QVERIFY(!rig.coordinator->hasNudgePoll());
        QVERIFY(rig.hud->count(QStringLiteral("hide")) >= 1);
        QVERIFY(rig.coordinator->screens().isOpen(QStringLiteral("onboarding")));
        QVERIFY(!rig.hud->captions().contains(QStringLiteral("Zorvik's ready")));

        // Closed unfinished twice: it comes back each time with the reopen caption.
        for (int close = 1; close <= 2; ++close) {
            // The screens host reports the closing to the coordinator itself.
            rig.coordinator->screens().close(QStringLiteral("onboarding"));
            QVERIFY(rig.driveUntil([&] { return rig.coordinator->screens().isOpen(QStringLiteral("onboarding")); }));
            QCOMPARE(rig.hud->lastCaption(), QStringLiteral("Finish setting me up — or tap Skip — and I'll wake up."));
        }
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp][first-run] tutorial closed unfinished")).size(), 2);

        // Onboarding done at the next close: the gate opens with the greeting and everything is armed.
        rig.brain.setRoute(QStringLiteral("GET /state"),
            QJsonObject {{"json", QJsonObject {{"first_run", false}, {"assistant_name", "Zorvik"}}}});
        rig.coordinator->screens().close(QStringLiteral("onboarding"));
        QVERIFY(
            rig.driveUntil([&] { return rig.coordinator->currentFirstRunGate().stage == FirstRunGate::Stage::open; }));
        QVERIFY(rig.coordinator->isPushToTalkArmed());
        QCOMPARE(rig.hud->lastCaption(), QStringLiteral("Zorvik's ready"));
        QVERIFY(rig.loginItem->isEnabled());
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp] registered to launch at login")));
        QCOMPARE(rig.settings.value(QStringLiteral("ZorvikOnboardingCompleted")), QVariant(true));
    }

    // A first run keeps the HUD for onboarding: the facts are logged at launch and shown and said once the
    // gate opens, and not again.
    void sessionFactsWaitForOnboarding()
    {
        const DesktopSession session {.wayland = true};
        const QString fact = session.sentences().constFirst();
        const auto state = [](bool firstRun) {
            return QJsonObject {{"json", QJsonObject {{"first_run", firstRun}, {"assistant_name", "Zorvik"}}}};
        };
        Rig rig({.onboarded = false,
            .brain = Rig::Brain::standIn,
            .scenario = QJsonObject {{"routes", QJsonObject {{"GET /state", state(true)}}}},
            .desktopSession = session});
        Log::Capture log;
        rig.coordinator->applicationDidFinishLaunching();
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][session] ") + fact));
        QVERIFY(rig.driveUntil([&] { return rig.coordinator->screens().isOpen(QStringLiteral("onboarding")); }));
        QCOMPARE(rig.hud->captions().count(fact), 0);

        rig.brain.setRoute(QStringLiteral("GET /state"), state(false));
        rig.coordinator->screens().close(QStringLiteral("onboarding"));
        QVERIFY(
            rig.driveUntil([&] { return rig.coordinator->currentFirstRunGate().stage == FirstRunGate::Stage::open; }));
        QCOMPARE(rig.hud->captions().count(fact), 1);
        rig.coordinator->reconnect(true);
        rig.drive(std::chrono::seconds(5));
        rig.coordinator->tellSessionFacts();
        QCOMPARE(rig.hud->captions().count(fact), 1);
    }

    void unreadableStateLeavesTheGateAlone()
    {
        QJsonObject scenario {
            {"routes", QJsonObject {{"GET /state", QJsonObject {{"json", QJsonObject {{"assistant_name", "Ada"}}}}}}}};
        Rig rig({.onboarded = false, .brain = Rig::Brain::standIn, .scenario = scenario});
        Log::Capture log;
        rig.coordinator->applicationDidFinishLaunching();
        QVERIFY(rig.driveUntil([&] { return isReady(rig); }));
        QVERIFY(log.contains(
            QStringLiteral("[ZorvikApp] /state unreadable — leaving launch state (and the first-run gate) alone")));
        QCOMPARE(rig.coordinator->currentFirstRunGate().stage, FirstRunGate::Stage::waiting);
        QCOMPARE(rig.settings.value(QStringLiteral("ZorvikOnboardingCompleted")), QVariant(false));
        QVERIFY(!rig.coordinator->isPushToTalkArmed());
    }

    void failingStartsEndUnreachable()
    {
        // The port is found free at once, so only the waits between the attempts pass.
        Rig rig({.onboarded = true, .brain = Rig::Brain::broken, .portLister = std::make_shared<NobodyListens>()});
        Log::Capture log;
        const Clock::TimePoint start = rig.clock().now();
        rig.coordinator->reconnect(false);
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp] sidecar start failed: ")).size(), 4);
        QCOMPARE(rig.coordinator->currentBrainStatus(), Status::down(QStringLiteral("Can't reach Zorvik's brain.")));
        // The waits between the attempts, 0.4 + 0.9 + 1.8 s, and no 3 s health wait for a brain that never started
        // (the rig's clock also moves while a loaded machine reports each failed start).
        QVERIFY(rig.clock().now() - start >= std::chrono::milliseconds(3100));
        QVERIFY(rig.clock().now() - start < std::chrono::milliseconds(5000));
        // Unannounced: no caption.
        QVERIFY(!rig.hud->captions().contains(QStringLiteral("Can't reach Zorvik's brain.")));
    }

    void brainFolderAndLoginItem()
    {
        Rig rig({.brain = Rig::Brain::missing});
        rig.coordinator->revealBrainFolder();
        const QString folder
            = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zorvik");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(rig.opener->opened, QList<QUrl> {QUrl::fromLocalFile(folder)});

        // Registering at login when already registered says nothing.
        QVERIFY(!rig.loginItem->registerItem());
        Log::Capture log;
        rig.coordinator->registerLaunchAtLogin();
        QVERIFY(log.lines().isEmpty());
    }

    void revealOpensTheBrainInUse_data()
    {
        QTest::addColumn<bool>("brainFound");
        QTest::addColumn<bool>("foldersOpen");
        QTest::newRow("a brain found") << true << true;
        QTest::newRow("a brain found, nothing opens folders") << true << false;
        // The user's data folder, where a brain can be installed.
        QTest::newRow("no brain, nothing opens folders") << false << false;
    }

    // "Reveal brain folder…" opens the folder of the brain in use; when nothing on the desktop can open it, the
    // user reads where it is instead of seeing nothing happen.
    void revealOpensTheBrainInUse()
    {
        QFETCH(bool, brainFound);
        QFETCH(bool, foldersOpen);
        Rig rig({.brain = brainFound ? Rig::Brain::broken : Rig::Brain::missing});
        rig.opener->foldersOpen = foldersOpen;
        rig.coordinator->revealBrainFolder();
        const QString folder = brainFound
            ? StandInBrain::fixtureFolder()
            : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zorvik");
        QCOMPARE(rig.opener->opened, QList<QUrl> {QUrl::fromLocalFile(folder)});
        const QString sentence = QStringLiteral("Nothing could open the brain folder. It is at %1.").arg(folder);
        if (foldersOpen) {
            rig.drive(std::chrono::seconds(1));
            QVERIFY(!rig.hud->captions().contains(sentence));
            return;
        }
        QVERIFY(rig.driveUntil([&] { return rig.hud->lastCaption() == sentence; }, std::chrono::seconds(2)));
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
    }

    void dashboardWithoutTheNativePanelWarns()
    {
        Rig rig({.brain = Rig::Brain::missing, .dashboard = true});
        Log::Capture log;
        rig.coordinator->applicationDidFinishLaunching();
        QVERIFY(rig.coordinator->dashboard());
        QVERIFY(log.contains(QStringLiteral(
            "[hud] the notch dashboard is on (it is the default now) with HALVO_NATIVE_HUD off — the dashboard will "
            "show NO action cards and its decisions are dead (the card reader belongs to the native panel). Unset "
            "HALVO_NATIVE_HUD to get cards, or set HALVO_NOTCH_DASHBOARD=0 for the shipping panel.")));
        QVERIFY(log.contains(QStringLiteral("[hud] notch dashboard ON (the default) — the shipping notch panel is "
                                            "hidden for this launch; HALVO_NOTCH_DASHBOARD=0 brings it back")));
        // The dashboard takes the HUD's place: the panel is hidden and never shown, though it gets every caption.
        QCOMPARE(rig.hud->count(QStringLiteral("hide")), 1);
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));
        QCOMPARE(rig.hud->count(QStringLiteral("show")), 0);
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
    }

    void launchSwitchesFromTheEnvironment()
    {
        Rig rig({.brain = Rig::Brain::missing});
        {
            // Only "1" opens the camera; any value of HALVO_HUD_HOLD, even an empty one, holds the HUD.
            const Env::Override env {{QStringLiteral("HALVO_GESTURES"), QStringLiteral("true")},
                {QStringLiteral("HALVO_HUD_HOLD"), QString()}, {QStringLiteral("HALVO_HUD_CAPTION"), std::nullopt}};
            rig.coordinator->applicationDidFinishLaunching();
        }
        QVERIFY(!rig.gestures->isRunning());
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));
        // Every 1.2 s: the hold's state (an empty name reads as speaking) and the default caption.
        QVERIFY(rig.driveUntil(
            [&] { return rig.hud->count(QStringLiteral("set speaking")) == 3; }, std::chrono::seconds(4)));
        QCOMPARE(rig.hud->count(QStringLiteral("caption what's on my calendar today")), 3);
        rig.drive(std::chrono::milliseconds(1000));
        QCOMPARE(rig.hud->count(QStringLiteral("set speaking")), 3);
    }

    // A brain failing with server errors is not ready: after the attempts the user has the offline state and
    // Retry, and a typed question is answered with the reason instead of vanishing.
    void serverErrorsAreNotHealth_data()
    {
        QTest::addColumn<QJsonObject>("routes");
        const QJsonObject failing {{"status", 500}, {"text", "Internal Server Error"}};
        QTest::newRow("everything fails") << QJsonObject {{"GET /health", failing}, {"GET /state", failing}};
        QTest::newRow("the state fails") << QJsonObject {{"GET /state", failing}};
    }

    void serverErrorsAreNotHealth()
    {
        QFETCH(QJsonObject, routes);
        Rig rig({.onboarded = false, .brain = Rig::Brain::standIn, .scenario = QJsonObject {{"routes", routes}}});
        rig.coordinator->applicationDidFinishLaunching();
        bool everReady = false;
        QVERIFY(rig.driveUntil([&] {
            everReady = everReady || rig.coordinator->currentBrainStatus() == Status::ready();
            return !rig.coordinator->isReconnecting();
        }));
        QVERIFY(!everReady);
        const QString cannotReach = QStringLiteral("Can't reach Zorvik's brain.");
        QCOMPARE(rig.coordinator->currentBrainStatus(), Status::down(cannotReach));
        QCOMPARE(rig.coordinator->menu()->statusLine->text(), QStringLiteral("Zorvik: offline"));
        QVERIFY(rig.coordinator->menu()->retryItem->isEnabled());
        QCOMPARE(rig.hud->lastCaption(), cannotReach);

        const int told = rig.hud->count(QStringLiteral("caption ") + cannotReach);
        rig.coordinator->submitText(QStringLiteral("are you there?"));
        QCOMPARE(rig.hud->count(QStringLiteral("caption ") + cannotReach), told + 1);
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
    }

    // A program holding the brain's port is found before our brain is launched into it: it never hears the
    // session token, nothing of it is shown, the brain is never ready, and the user is told once, over a minute
    // in which no relaunch storm starts.
    void aForeignListenerIsNeverTrusted_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("200 JSON") << QStringLiteral("json");
        QTest::newRow("404") << QStringLiteral("404");
        QTest::newRow("401") << QStringLiteral("401");
        QTest::newRow("hangs") << QStringLiteral("hang");
    }

    void aForeignListenerIsNeverTrusted()
    {
        QFETCH(QString, answer);
        ForeignListener foreign(answer);
        QVERIFY(foreign.start());
        Rig rig({.onboarded = true, .brain = Rig::Brain::standIn, .port = foreign.port()});
        Log::Capture log;
        rig.coordinator->applicationDidFinishLaunching();
        bool everReady = false;
        const auto watch = [&] {
            everReady = everReady || rig.coordinator->currentBrainStatus() == Status::ready();
            return !rig.coordinator->isReconnecting();
        };
        QVERIFY(rig.driveUntil(watch));
        rig.realPause = std::chrono::milliseconds(2);
        rig.driveUntil([&] { return watch() && false; }, std::chrono::seconds(61));

        QVERIFY(!everReady);
        const QString sentence = PortEviction::holderSentence(foreign.port());
        QCOMPARE(rig.coordinator->currentBrainStatus(), Status::down(sentence));
        QCOMPARE(rig.hud->count(QStringLiteral("caption ") + sentence), 1);
        QVERIFY(!rig.hud->captions().contains(OrphanBrainGate::surrenderSentence()));
        QVERIFY(log.linesStartingWith(QStringLiteral("[ZorvikApp] brain sidecar exited unexpectedly")).size() <= 4);
        for (const QJsonObject& request : foreign.requests()) {
            QVERIFY2(request.value("authorization").isNull(), qPrintable(request.value("path").toString()));
            QVERIFY2(
                request.value("path") == QStringLiteral("/health") || request.value("path") == QStringLiteral("/state"),
                qPrintable(request.value("path").toString()));
        }
        // Nothing of the brain's is loaded from that port, and its screens stay closed.
        QVERIFY(!HUDBrainTrust::granted());
        QVERIFY(ScreenBridge::currentToken().isEmpty());
        QCOMPARE(rig.hud->count(QStringLiteral("reload")), 0);
        rig.coordinator->openBrainScreen(QStringLiteral("settings"));
        QVERIFY(!rig.coordinator->screens().isOpen(QStringLiteral("settings")));
        QVERIFY(!rig.coordinator->hasAgentPoll());
    }

    // A broken brain that quits at once is launched by the four attempts and no more.
    void aBrainThatQuitsAtOnceStartsNoStorm()
    {
        Rig rig({.onboarded = true, .brain = Rig::Brain::standIn, .scenario = QJsonObject {{"exit_at_start", 3}}});
        Log::Capture log;
        rig.coordinator->applicationDidFinishLaunching();
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));
        rig.drive(std::chrono::seconds(20));
        QCOMPARE(rig.coordinator->currentBrainStatus(), Status::down(QStringLiteral("Can't reach Zorvik's brain.")));
        QVERIFY(!rig.coordinator->isReconnecting());
        const qsizetype exits
            = log.linesStartingWith(QStringLiteral("[ZorvikApp] brain sidecar exited unexpectedly")).size();
        QVERIFY2(exits >= 1 && exits <= 4, qPrintable(QString::number(exits)));
    }

    void foreignBrainIsEvictedOnce_data()
    {
        QTest::addColumn<QString>("token");
        // A brain from an earlier launch holds the port and refuses this launch's token.
        QTest::newRow("refuses our token") << QStringLiteral("an-earlier-launch");
        // One that takes our token but is not the brain this launch started is not trusted either.
        QTest::newRow("not our child") << QString();
    }

    void foreignBrainIsEvictedOnce()
    {
        QFETCH(QString, token);
        StandInBrain orphan(token);
        QVERIFY(orphan.start());
        Rig rig({.onboarded = true, .brain = Rig::Brain::standIn, .port = orphan.port()});
        Log::Capture log;
        rig.coordinator->reconnect(false);
        QVERIFY(rig.driveUntil([&] { return isReady(rig); }));
        QCOMPARE(
            log.linesStartingWith(
                   QStringLiteral("[ZorvikApp] a foreign brain holds port %1 — evicting it (once)").arg(orphan.port()))
                .size(),
            1);
        QVERIFY(orphan.process().state() == QProcess::NotRunning || orphan.process().waitForFinished(5000));
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(AppCoordinatorBrainTests)
#include "AppCoordinatorBrainTests.moc"
