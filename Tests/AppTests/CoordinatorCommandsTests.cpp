// SPDX-License-Identifier: Apache-2.0

#include "Support/App/CoordinatorRig.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikApp/MenuBar.h"
#include "ZorvikApp/ShortcutRecorder.h"
#include "ZorvikAudio/shortcuts/HotkeyArming.h"
#include "ZorvikAudio/shortcuts/ModifierFlags.h"
#include "ZorvikHUD/screens/ScreenHost.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ShortcutStore.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <variant>

using Rig = CoordinatorRig;
using Which = ShortcutStore::Which;
using namespace std::chrono_literals;

// Exercises the commands that reach the coordinator from outside: hand gestures, HUD controls and
// page calls, shortcut recording, and the hotkey and session announcements. A test sends a command
// through the rig's coordinator, moves time on with drive(), driveUntil() or voice.advance(), and
// then reads the effects from the recorded HUD calls, the spoken sentences, the log and the
// requests sent to the brain. Much of the work finishes later than the call that starts it, so
// those checks must follow a drive or a QTRY wait. The metatype declarations let the data-driven
// tests carry these types in their columns.
Q_DECLARE_METATYPE(ShortcutStore::Which)
Q_DECLARE_METATYPE(DesktopSession)

namespace {

// Has to match the coordinator's log text to the letter. Some tests check that it is absent, and
// those would pass for the wrong reason if the wording drifted.
const QString palmIgnored = QStringLiteral("[ZorvikApp] palm ignored — settling window or announcement mid-air");

// The recorded request keeps its body as JSON text. Text that does not parse to an object gives an
// empty object, so a comparison with the expected call fails instead of crashing.
QJsonObject body(const QJsonObject& request)
{
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

// make() returns a variant, and std::get throws std::bad_variant_access when it holds something
// other than a binding. Pass only combinations that make() accepts.
HotkeyBinding binding(quint64 modifiers, std::optional<quint16> key = std::nullopt)
{
    return std::get<HotkeyBinding>(HotkeyBinding::make(modifiers, key));
}

} // namespace

// Each test builds its own rig, so no docked state, stored shortcut or recorded call carries over
// from one to the next.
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
        // 5 s and 4.9 s make 9.9 s since the first start, just short of the 10 s at which a palm
        // is accepted. Had the second setGestures(true) restarted the window, only 5 s would have
        // passed after the next 100 ms and the palm below would still be refused.
        rig.voice.advance(4900ms);
        log.clear();
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(log.contains(palmIgnored));
        QVERIFY(!rig.coordinator->isTurnInFlight());

        rig.voice.advance(100ms);
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(rig.coordinator->isTurnInFlight());
        // The fist below ends a capture, so the capture has to be running before it is sent.
        QVERIFY(rig.voice.waitForCapture());

        // While listening a palm is ignored without a word; a fist ends the capture and the turn goes on.
        log.clear();
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(!log.contains(palmIgnored));
        rig.coordinator->handleGesture(Gesture::fist);
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isTurnInFlight(); }));

        // Off and on again: the settling window starts over.
        log.clear();
        // Switching off is what drops the start time; the repeated switching on above did not.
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
        // Long enough to get past the settling window, so that speech is the only reason left for
        // refusing the palm.
        rig.drive(10s);
        rig.voice.audio->speak(QStringLiteral("One moment."));
        QVERIFY(rig.driveUntil([&] { return rig.voice.audio->isSpeaking(); }, 2s));
        Log::Capture log;
        rig.coordinator->handleGesture(Gesture::openPalm);
        QVERIFY(log.contains(palmIgnored));
        QVERIFY(!rig.coordinator->isTurnInFlight());
        // With no capture to end, a fist must not start a turn, and a pinch must open neither a
        // turn nor a realtime session.
        rig.coordinator->handleGesture(Gesture::fist);
        rig.coordinator->handleGesture(Gesture::pinch);
        QVERIFY(!rig.coordinator->isTurnInFlight());
        QVERIFY(!rig.coordinator->isRealtimeLive());
    }

    // ── HUD controls and page calls ──

    void controlsWaitForTheFirstRunGate()
    {
        // Before onboarding is done, both controls are dropped before they change the docked state
        // or reach the HUD.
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
        // The docked flag changes within the call, while the cursor window follows later, so the
        // flag is checked directly and the window is polled.
        QTRY_VERIFY(rig.cursor->isOrbShown());
        QCOMPARE(rig.hud->calls(), QStringList {"setDocked 1"});
        rig.coordinator->hudOpen(QStringLiteral("toggle_dock_cursor"));
        QVERIFY(!rig.coordinator->isOrbDocked());
        QTRY_VERIFY(!rig.cursor->isOrbShown());
        QCOMPARE(rig.hud->calls(), (QStringList {"setDocked 1", "setDocked 0"}));
        // An unknown control name is ignored: the count stays at the two calls made by the
        // toggles.
        rig.coordinator->hudOpen(QStringLiteral("make_coffee"));
        QCOMPARE(rig.hud->calls().size(), 2);
    }

    void settingsNeedTheBrain()
    {
        Rig rig({.brain = Rig::Brain::standIn});
        rig.coordinator->setBrainStatus(AppCoordinator::BrainStatus::down(QStringLiteral("gone")));
        // Clears whatever the status change itself put on the HUD, so that the state and caption
        // checked below can only come from the attempt to open the settings.
        rig.hud->clear();
        rig.coordinator->hudOpen(QStringLiteral("open_settings"));
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
        QCOMPARE(rig.hud->lastCaption(), QStringLiteral("Settings needs Zorvik's brain — reconnecting…"));
        QVERIFY(!rig.coordinator->screens().isOpen(QStringLiteral("settings")));
        // As the caption says, the brain is reconnected, and the error does not stay up.
        QVERIFY(rig.coordinator->isReconnecting());
        // The rest call takes the error down; the wait after it checks that the reconnect really
        // ends in the ready state.
        QVERIFY(rig.driveUntil([&] { return rig.hud->count(QStringLiteral("rest")) > 0; }, 5s));
        QVERIFY(rig.driveUntil(
            [&] { return rig.coordinator->currentBrainStatus() == AppCoordinator::BrainStatus::ready(); }));
    }

    // Only the exact string "toggle" selects the toggle shortcut. A missing argument, a value that
    // is no string and an unknown word all fall back to hold.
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
        // encode() gives the arguments as JSON without the outer brackets, ready to stand between
        // the parentheses of a call. An empty list therefore gives an empty string, and nested
        // arrays and objects keep their own brackets.
        QCOMPARE(AppCoordinator::encode({}), QString());
        QCOMPARE(AppCoordinator::encode(QJsonArray {
                     "say \"hi\"</script>", true, 2.5, QJsonValue(), QJsonArray {1, "a"}, QJsonObject {{"k", false}}}),
            QStringLiteral("\"say \\\"hi\\\"</script>\",true,2.5,null,[1,\"a\"],{\"k\":false}"));
        // The && chain makes the script do nothing on a page where window.agent or the function
        // does not exist yet, where a bare call would throw.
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
        // Milliseconds until the HUD goes back to rest. The row before onboarding returns early
        // and never uses its 0.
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
        const HotkeyStatus status {armed, QStringLiteral("Ctrl+Alt"), announcement, DesktopSession::x11Session};
        // Built by the same function and from the same values as the coordinator's sentence, so
        // the test follows a change of wording without an edit.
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
        // Spoken, the keys are words: "Control Alt won't work yet…".
        QCOMPARE(rig.voice.systemVoice->said(),
            armed ? QStringList {} : QStringList {QStringLiteral("Control Alt") + sentence.mid(8)});
        // Brackets the delay by 200 ms on either side. For 2000 the HUD has not rested at 1800 ms
        // and has rested once at 2200 ms; for 6000 the two points are 5800 and 6200.
        rig.drive(std::chrono::milliseconds(rest - 200));
        QCOMPARE(rig.hud->count("rest"), 0);
        rig.drive(400ms);
        QCOMPARE(rig.hud->count("rest"), 1);

        // A status without an announcement changes nothing on the HUD.
        rig.hud->clear();
        rig.coordinator->hotkeyStatusChanged(HotkeyStatus {true, QStringLiteral("Ctrl+Alt"), std::nullopt, {}});
        QVERIFY(rig.hud->calls().isEmpty());
    }

    void capturedShortcutIsStoredReboundAndTold()
    {
        Rig rig;
        rig.coordinator->recordShortcut(Which::toggle);
        // A QPointer turns null when its dialog is destroyed, so the test can see the replaced
        // panel go without touching a dead object.
        QPointer<QDialog> first = rig.coordinator->openShortcutRecorder()->panelWidget();
        // A new recording replaces the open one without a cancel.
        rig.coordinator->recordShortcut(Which::hold);
        QTRY_VERIFY(!first);
        ShortcutRecorder* recorder = rig.coordinator->openShortcutRecorder();
        QVERIFY(recorder);
        QCOMPARE(recorder->which(), Which::hold);

        const quint64 keys = ModifierFlags::control | ModifierFlags::shift;
        // Both modifiers go down, then all are let go. A shortcut made of modifiers alone is
        // complete only at the release, since until then another key could still join it.
        recorder->handle({ShortcutRecorder::KeyEvent::Kind::modifiersChanged, keys});
        recorder->handle({ShortcutRecorder::KeyEvent::Kind::modifiersChanged, 0});
        // The coordinator drops the recorder here, so the recorder pointer must not be used after
        // this wait.
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->hasShortcutRecorder(); }, 1s));

        const QString spec = binding(keys).spec();
        // The same spec has to arrive in three places: the settings, the running audio hotkeys
        // and, further down, the request to the brain. If one were missed, they would disagree
        // about which keys are in force.
        QCOMPARE(ShortcutStore::stored(rig.settings, Which::hold), std::optional(spec));
        QCOMPARE(rig.voice.audio->hotkeySpecs().hold, std::optional(spec));
        const QString sentence = binding(keys).glyphs() + QStringLiteral(" is your hold to talk shortcut now.");
        QCOMPARE(rig.hud->lastCaption(), sentence);
        QCOMPARE(sentence, QStringLiteral("Ctrl+Shift is your hold to talk shortcut now."));
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {"Control Shift is your hold to talk shortcut now."});
        // Every display's keycaps show the new keys.
        QCOMPARE(rig.hud->calls().filter(QStringLiteral("setHoldKeys")), QStringList {"setHoldKeys Ctrl+Shift"});
        // The request goes out after the recorder has closed, so the rig is driven until it shows
        // up before first() is called on the list.
        QVERIFY(rig.driveUntil([&] { return !rig.requestsFor("POST", "/rpc").isEmpty(); }));
        QCOMPARE(body(rig.requestsFor("POST", "/rpc").first()),
            (QJsonObject {{"method", "set_shortcut"}, {"args", QJsonArray {"hold", spec}}}));
    }

    // While the recorder waits for keys, the shortcuts among them do not fire: holding the current hold keys
    // on the way to a new combination starts no turn. Once the new shortcut is taken and its keys have
    // settled, it takes turns.
    void recordingAShortcutFiresNoShortcut()
    {
        using namespace ModifierFlags;
        Rig rig;
        // Arms push-to-talk alone, so that the rig's keyboard events reach the hold shortcut while
        // the recorder is open.
        rig.coordinator->arm({LaunchStep::pushToTalk});
        Log::Capture log;
        rig.coordinator->recordShortcut(Which::hold);
        ShortcutRecorder* recorder = rig.coordinator->openShortcutRecorder();
        QVERIFY(recorder);
        // Each step goes to the keyboard and to the recorder, as one real key press would reach
        // both. The steps are the current hold keys, the same with Shift added, and all released.
        // The quint64 around 0 keeps the braced list to one type, which the loop needs.
        for (const quint64 held : {control | option, control | option | shift, quint64(0)}) {
            rig.voice.keyboard.flagsChanged(held);
            recorder->handle({ShortcutRecorder::KeyEvent::Kind::modifiersChanged, held});
        }
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->hasShortcutRecorder(); }, 1s));
        // Shows that the hold shortcut did see its keys and turned them down. Without this, the
        // missing "mic opening" line below could just mean that no key event arrived.
        QVERIFY(rig.driveUntil(
            [&] { return log.contains("[ZorvikAudio] hold key DOWN ignored — a shortcut is being recorded"); }, 1s));
        // The largest combination held is stored, not the hold keys passed on the way to it.
        QCOMPARE(rig.voice.audio->hotkeySpecs().hold, std::optional(binding(control | option | shift).spec()));
        // The recording's last key events may still be on their way.
        QVERIFY(rig.voice.audio->areShortcutsPaused());
        // Outlasts the pause that follows a recording; until it ends, even the new shortcut would
        // not fire.
        rig.drive(600ms);
        QVERIFY(!rig.voice.audio->areShortcutsPaused());
        QVERIFY(!log.contains("[ZorvikAudio] hold key DOWN — mic opening"));
        QVERIFY(!rig.hud->calls().contains(QStringLiteral("set listening")));

        // The counterpart to the checks above: the same keys that were ignored during the
        // recording now open the microphone.
        rig.voice.keyboard.flagsChanged(control | option | shift);
        QVERIFY(rig.driveUntil([&] { return log.contains("[ZorvikAudio] hold key DOWN — mic opening"); }, 2s));
        rig.voice.keyboard.flagsChanged(0);
    }

    void closingTheRecorderForgetsIt()
    {
        Rig rig;
        rig.coordinator->recordShortcut(Which::toggle);
        // Closing the panel by hand counts as giving up, so the recorder is forgotten and no
        // set_shortcut request goes to the brain.
        rig.coordinator->openShortcutRecorder()->panelWidget()->close();
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->hasShortcutRecorder(); }, 1s));
        QVERIFY(rig.requestsFor("POST", "/rpc").isEmpty());
    }

    void fixHotkeyRearms()
    {
        Rig rig;
        // Read before fixHotkey(), because the sentence expected below is built from this status's
        // keys and need.
        const HotkeyStatus status = rig.voice.audio->hotkeyStatus();
        QVERIFY(!status.armed); // nothing has installed them yet
        Log::Capture log;
        rig.coordinator->fixHotkey();
        QVERIFY(
            log.contains(QStringLiteral("[ZorvikApp][hotkey] asked to fix: keyboard shortcuts need an X11 session")));
        // No settings pane to open: the user sees and hears what the shortcuts need instead.
        const QString sentence
            = HotkeyArming::line(HotkeyArming::Announcement::blocked, status.keys, status.permission);
        // The expected sentence comes from HotkeyArming::line() itself, so its start is also
        // compared with fixed text that names both shortcuts.
        QVERIFY(sentence.startsWith(QStringLiteral("Ctrl+Alt and Ctrl+Shift+Space won't work yet")));
        QCOMPARE(rig.hud->lastCaption(), sentence);
        QVERIFY(rig.driveUntil([&] { return !rig.voice.systemVoice->said().isEmpty(); }, 2s));
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {HotkeyBinding::spokenForm(sentence)});
        QVERIFY(rig.voice.systemVoice->said().constFirst().startsWith(
            QStringLiteral("Control Alt and Control Shift Space won't work yet")));
        QVERIFY(rig.opener->opened.isEmpty());
    }

    void sessionFactsAreToldOnce_data()
    {
        QTest::addColumn<DesktopSession>("session");
        QTest::addColumn<QString>("needs");
        // Each row changes one field and leaves the others at their defaults, so the session has a
        // single lack and the need beside it is the one that must be named.
        QTest::newRow("Wayland") << DesktopSession {.wayland = true} << DesktopSession::x11Session;
        QTest::newRow("no RECORD") << DesktopSession {.record = false} << DesktopSession::recordExtension;
    }

    void sessionFactsAreToldOnce()
    {
        QFETCH(DesktopSession, session);
        QFETCH(QString, needs);
        using Announcement = HotkeyArming::Announcement;
        // constFirst() requires a non-empty list, so a session used in these rows must have at
        // least one fact to tell.
        const QString fact = session.sentences().constFirst();

        // At launch: logged and shown; the shortcuts' own announcements of the same fact only reach the log and
        // the menu's trouble row.
        Rig launched({.desktopSession = session});
        Log::Capture log;
        launched.coordinator->applicationDidFinishLaunching();
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][session] ") + fact));
        QCOMPARE(launched.hud->captions().count(fact), 1);
        for (const Announcement announcement : {Announcement::blocked, Announcement::gaveUp})
            launched.coordinator->hotkeyStatusChanged(
                HotkeyStatus {false, QStringLiteral("Ctrl+Alt"), announcement, needs});
        // Still one after a blocked and a gaveUp announcement: neither shows the fact a second
        // time, and the next check rules out the same news in the shortcuts' own words.
        QCOMPARE(launched.hud->captions().count(fact), 1);
        QVERIFY(!launched.hud->captions().join(u'\n').contains(QStringLiteral("keyboard shortcuts need")));
        QCOMPARE(launched.coordinator->menu()->hotkeyTrouble->text(),
            QStringLiteral("Ctrl+Alt isn't working — needs ") + needs);
        QVERIFY(launched.coordinator->menu()->hotkeyFix->isVisible());

        // Spoken once; the announcements add nothing; "Fix keyboard shortcuts…" shows and says the same fact,
        // whatever the taps report.
        Rig rig({.desktopSession = session});
        // Called directly on a fresh rig rather than through a launch, so that the spoken list
        // holds this fact and nothing else.
        rig.coordinator->tellSessionFacts();
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {fact});
        for (const Announcement announcement : {Announcement::blocked, Announcement::gaveUp})
            rig.coordinator->hotkeyStatusChanged(HotkeyStatus {false, QStringLiteral("Ctrl+Alt"), announcement, needs});
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {fact});
        rig.coordinator->fixHotkey();
        QCOMPARE(rig.hud->lastCaption(), fact);
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
        // The second entry comes from fixHotkey(): the user asked, so the fact is spoken again
        // although it has been told before.
        QCOMPARE(rig.voice.systemVoice->said(), (QStringList {fact, fact}));
    }

    void sessionWithEverythingSaysNothing()
    {
        // The default session lacks nothing, which makes this the counterpart to the two rows
        // above.
        Rig rig;
        Log::Capture log;
        rig.coordinator->applicationDidFinishLaunching();
        // Gives a late announcement time to arrive; checked straight after the launch, the silence
        // would prove little.
        rig.drive(1s);
        QVERIFY(!log.lines().join(u'\n').contains(QStringLiteral("[ZorvikApp][session]")));
        QVERIFY(rig.voice.systemVoice->said().isEmpty());
    }
};

QTEST_MAIN(CoordinatorCommandsTests)
#include "CoordinatorCommandsTests.moc"
