#include "Support/App/CoordinatorRig.h"
#include "Support/HUD/WebEngineTestMain.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"

#include <QAction>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

using Rig = CoordinatorRig;
using Status = AppCoordinator::BrainStatus;

namespace {

bool isReady(const Rig& rig)
{
    return rig.coordinator->currentBrainStatus() == Status::ready() && !rig.coordinator->isReconnecting();
}

} // namespace

class AppCoordinatorBrainTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brainPort_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<int>("port");
        QTest::newRow("unset") << std::optional<QString>() << 8765;
        QTest::newRow("empty") << std::optional<QString>(QString()) << 8765;
        QTest::newRow("number") << std::optional<QString>(QStringLiteral("9000")) << 9000;
        QTest::newRow("plus sign") << std::optional<QString>(QStringLiteral("+9000")) << 9000;
        QTest::newRow("letters") << std::optional<QString>(QStringLiteral("90a0")) << 8765;
        QTest::newRow("trailing blank") << std::optional<QString>(QStringLiteral("9000 ")) << 8765;
        QTest::newRow("no port") << std::optional<QString>(QStringLiteral("70000")) << 8765;
        QTest::newRow("negative") << std::optional<QString>(QStringLiteral("-9000")) << 8765;
        QTest::newRow("huge") << std::optional<QString>(QStringLiteral("99999999999999999999999")) << 8765;
    }

    void brainPort()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(int, port);
        QCOMPARE(AppCoordinator::brainPort(value), port);
    }

    void missingBrainIsReportedOnTheHUDAndTheMenu()
    {
        Rig rig({.onboarded = true, .brain = Rig::Brain::missing});
        rig.coordinator->applicationDidFinishLaunching();
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));

        const QString reason
            = QStringLiteral("Zorvik's brain files weren't found. Reinstall Zorvik, or set HALVO_REPO.");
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

    void unreadableStateLeavesTheGateAlone()
    {
        QJsonObject scenario {{"routes", QJsonObject {{"GET /state", QJsonObject {{"status", 500}}}}}};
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
        Rig rig({.onboarded = true, .brain = Rig::Brain::broken});
        Log::Capture log;
        const Clock::TimePoint start = rig.clock().now();
        rig.coordinator->reconnect(false);
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp] sidecar start failed: ")).size(), 4);
        QCOMPARE(rig.coordinator->currentBrainStatus(), Status::down(QStringLiteral("Can't reach Zorvik's brain.")));
        // The waits between the attempts, 0.4 + 0.9 + 1.8 s.
        QVERIFY(rig.clock().now() - start >= std::chrono::milliseconds(3100));
        QVERIFY(rig.clock().now() - start < std::chrono::milliseconds(3300));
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
