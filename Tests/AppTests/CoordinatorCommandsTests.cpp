#include "Support/App/CoordinatorRig.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikApp/ShortcutRecorder.h"
#include "ZorvikAudio/shortcuts/HotkeyArming.h"
#include "ZorvikAudio/shortcuts/ModifierFlags.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ShortcutStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <variant>

using Rig = CoordinatorRig;
using Which = ShortcutStore::Which;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ShortcutStore::Which)

namespace {

const QString palmIgnored = QStringLiteral("[ZorvikApp] palm ignored — settling window or announcement mid-air");

QJsonObject body(const QJsonObject& request)
{
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

HotkeyBinding binding(quint64 modifiers, std::optional<quint16> key = std::nullopt)
{
    return std::get<HotkeyBinding>(HotkeyBinding::make(modifiers, key));
}

} // namespace

class CoordinatorCommandsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ── Gestures ──

    void openPalmWaitsForTheCameraToSettle()
    {
        Rig rig;
        Log::Capture log;
        // No camera start recorded: refused.
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(log.contains(palmIgnored));

        rig.coordinator->setGestures(true);
        rig.voice.advance(5s);
        // Switching on again keeps the first start time.
        rig.coordinator->setGestures(true);
        rig.voice.advance(4900ms);
        log.clear();
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(log.contains(palmIgnored));
        QVERIFY(!rig.coordinator->isTurnInFlight());

        rig.voice.advance(100ms);
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(rig.coordinator->isTurnInFlight());
        QVERIFY(rig.voice.waitForCapture());

        // While listening a palm is ignored without a word; a fist ends the capture and the turn goes on.
        log.clear();
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(!log.contains(palmIgnored));
        rig.coordinator->handleGesture(Gesture::fist);
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isTurnInFlight(); }));

        // Off and on again: the settling window starts over.
        log.clear();
        rig.coordinator->setGestures(false);
        rig.coordinator->setGestures(true);
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(log.contains(palmIgnored));
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp] hand gestures OFF — camera released")));
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp] hand gestures ON — camera opening")));
    }

    void palmWhileSpeakingIsRefusedAndFistWithNothingGoingOnDoesNothing()
    {
        Rig rig;
        rig.coordinator->setGestures(true);
        rig.drive(10s);
        rig.voice.audio->speak(QStringLiteral("One moment."));
        QVERIFY(rig.driveUntil([&] { return rig.voice.audio->isSpeaking(); }, 2s));
        Log::Capture log;
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(log.contains(palmIgnored));
        QVERIFY(!rig.coordinator->isTurnInFlight());
        rig.coordinator->handleGesture(Gesture::fist);
        rig.coordinator->handleGesture(Gesture::pinch);
        QVERIFY(!rig.coordinator->isTurnInFlight());
        QVERIFY(!rig.coordinator->isRealtimeLive());
    }

    // ── HUD controls and page calls ──

    void controlsWaitForTheFirstRunGate()
    {
        Rig rig({.onboarded = false});
        rig.coordinator->hudOpen(QStringLiteral("toggle_dock_cursor"));
        rig.coordinator->hudOpen(QStringLiteral("open_settings"));
        QVERIFY(!rig.coordinator->isOrbDocked());
        QVERIFY(rig.hud->calls().isEmpty());
    }

    void dockCursorToggles()
    {
        Rig rig;
        rig.coordinator->hudOpen(QStringLiteral("toggle_dock_cursor"));
        QVERIFY(rig.coordinator->isOrbDocked());
        QTRY_VERIFY(rig.cursor->isOrbShown());
        QCOMPARE(rig.hud->calls(), QStringList {"setDocked 1"});
        rig.coordinator->hudOpen(QStringLiteral("toggle_dock_cursor"));
        QVERIFY(!rig.coordinator->isOrbDocked());
        QTRY_VERIFY(!rig.cursor->isOrbShown());
        QCOMPARE(rig.hud->calls(), (QStringList {"setDocked 1", "setDocked 0"}));
        rig.coordinator->hudOpen(QStringLiteral("make_coffee"));
        QCOMPARE(rig.hud->calls().size(), 2);
    }

    void settingsNeedTheBrain()
    {
        Rig rig;
        rig.coordinator->setBrainStatus(AppCoordinator::BrainStatus::down(QStringLiteral("gone")));
        rig.hud->clear();
        rig.coordinator->hudOpen(QStringLiteral("open_settings"));
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
        QCOMPARE(rig.hud->lastCaption(), QStringLiteral("Settings needs Zorvik's brain — reconnecting…"));
        QVERIFY(!rig.coordinator->screens().isOpen(QStringLiteral("settings")));
    }

    void recordShortcutPicksTheShortcut_data()
    {
        QTest::addColumn<QJsonArray>("arguments");
        QTest::addColumn<Which>("which");
        QTest::newRow("no argument") << QJsonArray {} << Which::hold;
        QTest::newRow("a number") << QJsonArray {3} << Which::hold;
        QTest::newRow("hold") << QJsonArray {"hold"} << Which::hold;
        QTest::newRow("toggle") << QJsonArray {"toggle"} << Which::toggle;
        QTest::newRow("anything else") << QJsonArray {"both"} << Which::hold;
    }

    void recordShortcutPicksTheShortcut()
    {
        QFETCH(QJsonArray, arguments);
        QFETCH(Which, which);
        Rig rig;
        rig.coordinator->driveHUD(QStringLiteral("record_shortcut"), arguments);
        QVERIFY(rig.coordinator->openShortcutRecorder());
        QCOMPARE(rig.coordinator->openShortcutRecorder()->which(), which);
    }

    void pageCallsAreEncodedAndGuarded()
    {
        QCOMPARE(AppCoordinator::encode({}), QString());
        QCOMPARE(AppCoordinator::encode(QJsonArray {
                     "say \"hi\"</script>", true, 2.5, QJsonValue(), QJsonArray {1, "a"}, QJsonObject {{"k", false}}}),
            QStringLiteral("\"say \\\"hi\\\"</script>\",true,2.5,null,[1,\"a\"],{\"k\":false}"));
        QCOMPARE(AppCoordinator::js(QStringLiteral("stepStart"), QJsonArray {""}),
            QStringLiteral("window.agent && window.agent.stepStart && window.agent.stepStart(\"\")"));
        QCOMPARE(AppCoordinator::js(QStringLiteral("done"), {}),
            QStringLiteral("window.agent && window.agent.done && window.agent.done()"));

        // A function name from a page that is no plain identifier never reaches a script.
        Rig rig;
        Log::Capture log;
        rig.coordinator->driveHUD(QStringLiteral("x);alert(1);("), {});
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp] HUD call refused: x);alert(1);(")));
    }

    // ── Shortcuts ──

    void hotkeyStatusReachesTheUser_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<int>("rest");

        QTest::newRow("armed") << true << true << 2000;
        QTest::newRow("not armed") << true << false << 6000;
        QTest::newRow("before onboarding") << false << false << 0;
    }

    void hotkeyStatusReachesTheUser()
    {
        QFETCH(bool, onboarded);
        QFETCH(bool, armed);
        QFETCH(int, rest);
        Rig rig({.onboarded = onboarded});
        Log::Capture log;
        const auto announcement = armed ? HotkeyArming::Announcement::armed : HotkeyArming::Announcement::blocked;
        const HotkeyStatus status {armed, QStringLiteral("⌃⌥"), announcement, QStringLiteral("Accessibility")};
        const QString sentence = HotkeyArming::line(announcement, status.keys, status.permission);

        rig.coordinator->hotkeyStatusChanged(status);
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][hotkey] ") + sentence));
        if (!onboarded) {
            QVERIFY(rig.hud->calls().isEmpty());
            QVERIFY(rig.voice.systemVoice->said().isEmpty());
            return;
        }
        QCOMPARE(rig.hud->lastState(), armed ? HUD::State::idle : HUD::State::error);
        QCOMPARE(rig.hud->lastCaption(), sentence);
        QCOMPARE(rig.voice.systemVoice->said(), armed ? QStringList {} : QStringList {sentence});
        rig.drive(std::chrono::milliseconds(rest - 200));
        QCOMPARE(rig.hud->count("rest"), 0);
        rig.drive(400ms);
        QCOMPARE(rig.hud->count("rest"), 1);

        // A status without an announcement changes nothing on the HUD.
        rig.hud->clear();
        rig.coordinator->hotkeyStatusChanged(HotkeyStatus {true, QStringLiteral("⌃⌥"), std::nullopt, {}});
        QVERIFY(rig.hud->calls().isEmpty());
    }

    void capturedShortcutIsStoredReboundAndTold()
    {
        Rig rig;
        rig.coordinator->recordShortcut(Which::toggle);
        QPointer<QDialog> first = rig.coordinator->openShortcutRecorder()->panelWidget();
        // A new recording replaces the open one without a cancel.
        rig.coordinator->recordShortcut(Which::hold);
        QTRY_VERIFY(!first);
        ShortcutRecorder* recorder = rig.coordinator->openShortcutRecorder();
        QVERIFY(recorder);
        QCOMPARE(recorder->which(), Which::hold);

        const quint64 keys = ModifierFlags::control | ModifierFlags::shift;
        recorder->handle({ShortcutRecorder::KeyEvent::Kind::modifiersChanged, keys});
        recorder->handle({ShortcutRecorder::KeyEvent::Kind::modifiersChanged, 0});
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->hasShortcutRecorder(); }, 1s));

        const QString spec = binding(keys).spec();
        QCOMPARE(ShortcutStore::stored(rig.settings, Which::hold), std::optional(spec));
        QCOMPARE(rig.voice.audio->hotkeySpecs().hold, std::optional(spec));
        const QString sentence = binding(keys).glyphs() + QStringLiteral(" is your hold to talk shortcut now.");
        QCOMPARE(rig.hud->lastCaption(), sentence);
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {sentence});
        QVERIFY(rig.driveUntil([&] { return !rig.requestsFor("POST", "/rpc").isEmpty(); }));
        QCOMPARE(body(rig.requestsFor("POST", "/rpc").first()),
            (QJsonObject {{"method", "set_shortcut"}, {"args", QJsonArray {"hold", spec}}}));
    }

    void closingTheRecorderForgetsIt()
    {
        Rig rig;
        rig.coordinator->recordShortcut(Which::toggle);
        rig.coordinator->openShortcutRecorder()->panelWidget()->close();
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->hasShortcutRecorder(); }, 1s));
        QVERIFY(rig.requestsFor("POST", "/rpc").isEmpty());
    }

    void fixHotkeyRearms()
    {
        QCOMPARE(AppCoordinator::privacyPane(QStringLiteral("Accessibility")).toString(),
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
        QCOMPARE(AppCoordinator::privacyPane(QStringLiteral("Input Monitoring")).toString(),
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent"));

        Rig rig;
        Log::Capture log;
        rig.coordinator->fixHotkey();
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][hotkey] no settings pane to open on this desktop for "
                                            "Accessibility (x-apple.systempreferences:com.apple.preference."
                                            "security?Privacy_Accessibility)")));
        QVERIFY(rig.opener->opened.isEmpty());
    }
};

QTEST_MAIN(CoordinatorCommandsTests)
#include "CoordinatorCommandsTests.moc"
