// SPDX-License-Identifier: Apache-2.0

// The voice object's shortcuts over a fake keyboard and virtual time: installation, routing of key events,
// arming with its retries and announcements, the modifier fallback, diagnostics records and rebinding.
#include "Support/Audio/AudioRig.h"
#include "ZorvikAudio/shortcuts/HotkeyDiagnosticsSink.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/SerialQueue.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace ModifierFlags;
using namespace std::chrono_literals;
using Announcement = HotkeyArming::Announcement;
using Access = Permissions::InputMonitoringAccess;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

constexpr quint16 space = 49;
constexpr quint16 letterH = 4;

// Counts calls from any thread.
struct Counter {
    std::atomic<int> calls {0};
    std::function<void()> callback()
    {
        return [this] { ++calls; };
    }
};

// Statuses handed to the owner, in order.
struct Statuses {
    std::mutex lock;
    QList<HotkeyStatus> seen;
    std::function<void(const HotkeyStatus&)> callback()
    {
        return [this](const HotkeyStatus& status) {
            std::lock_guard guard(lock);
            seen << status;
        };
    }
    QList<HotkeyStatus> all()
    {
        std::lock_guard guard(lock);
        return seen;
    }
};

// The diagnostics files go to a folder of the test's own.
// The sink picks its folder when it writes, on its own queue: records an earlier rig left queued are written before
// the folder changes, or a loaded machine writes them into this one.
class DiagnosticsFolder {
public:
    DiagnosticsFolder()
    {
        drain();
        HotkeyDiagnosticsSink::setDirectoryOverride(folder.path());
    }
    ~DiagnosticsFolder()
    {
        drain();
        HotkeyDiagnosticsSink::setDirectoryOverride(std::nullopt);
    }

    // The events of the records written so far.
    QStringList events() const
    {
        drain();
        QFile log(folder.filePath("hotkey.log"));
        QStringList events;
        if (!log.open(QIODevice::ReadOnly))
            return events;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (!line.isEmpty())
                events << QString::fromUtf8(line).section(QStringLiteral("  "), 1, 1);
        }
        return events;
    }

private:
    static void drain()
    {
        HotkeyDiagnosticsSink::queue().sync([] {});
    }

    QTemporaryDir folder;
};

qint64 attempts(AudioRig& rig)
{
    return rig.audio->hotkeyDiagnostics("test").attempts;
}

// Lets main-thread tasks (the fallback's installation and removal) run.
void settleMain()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

} // namespace

class AudioHotkeysTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstRegistrationInstallsOnce()
    {
        DiagnosticsFolder files;
        AudioRig rig;
        Statuses statuses;
        rig.audio->onHotkeyStatus(statuses.callback());
        QCOMPARE(rig.keyboard.tapsMade(), 0); // the monitors wait for a handler
        QVERIFY(!rig.accessibility->isWatched());

        rig.audio->onTrigger([] {});
        QCOMPARE(rig.keyboard.tapsMade(), 2);
        QVERIFY(rig.accessibility->isWatched());
        rig.audio->onHoldKeyDown([] {});
        rig.audio->onHoldKeyUp([] {});
        rig.audio->onToggleKey([] {});
        QCOMPARE(rig.keyboard.tapsMade(), 2);
        QCOMPARE(attempts(rig), 1);

        // Armed at once: silent, nothing pending, one record.
        QVERIFY(rig.audio->hotkeyStatus().armed);
        QCOMPARE(rig.clock.pendingCount(), 0);
        QCOMPARE(files.events(), QStringList({"arm attempt"}));
        QVERIFY(statuses.all().isEmpty());
        QCOMPARE(rig.audio->hotkeyStatus(),
            (HotkeyStatus {true, "Ctrl+Alt and Ctrl+Shift+Space", std::nullopt, "an X11 session"}));
        QCOMPARE(rig.audio->hotkeySpecs().hold, QStringLiteral("ctrl+option"));
        QCOMPARE(rig.audio->hotkeySpecs().toggle, QStringLiteral("ctrl+shift+space"));
    }

    void keyEventsReachTheirHandlers()
    {
        DiagnosticsFolder files;
        AudioRig rig;
        Counter trigger;
        Log::Capture log;
        rig.audio->onTrigger(trigger.callback());

        // Without key handlers the hold key runs a hold turn, which fires the trigger, and the start/stop key
        // fires the trigger too.
        rig.keyboard.flagsChanged(control | option);
        QTRY_COMPARE(trigger.calls.load(), 1);
        rig.keyboard.flagsChanged(control);
        rig.keyboard.keyDown(space, control | shift);
        QTRY_COMPARE(trigger.calls.load(), 2);
        // The two shortcuts report on queues of their own, so only each one's lines keep their order.
        QTRY_COMPARE(log.lines().size(), 3);
        QCOMPARE(log.linesStartingWith("[ZorvikAudio] hold"),
            QStringList({"[ZorvikAudio] hold key DOWN — mic opening", "[ZorvikAudio] hold key UP — sending"}));
        QVERIFY(log.contains("[ZorvikAudio] toggle key pressed"));

        Counter down;
        Counter up;
        Counter toggle;
        rig.audio->onHoldKeyDown(down.callback());
        rig.audio->onHoldKeyUp(up.callback());
        rig.audio->onToggleKey(toggle.callback());
        rig.keyboard.keyUp(space, control | shift);
        rig.keyboard.flagsChanged(control | option);
        rig.keyboard.flagsChanged(0);
        rig.keyboard.keyDown(space, control | shift);
        QTRY_COMPARE(toggle.calls.load(), 1);
        QTRY_COMPARE(up.calls.load(), 1);
        QCOMPARE(down.calls.load(), 1);
        QCOMPARE(trigger.calls.load(), 2);
    }

    void pausedShortcutsFireNothing_data()
    {
        QTest::addColumn<QString>("holdEnds");
        QTest::newRow("let go while paused") << "paused";
        QTest::newRow("let go after the pause") << "after";
        // The old shortcut's monitor reports its release as it stops.
        QTest::newRow("rebound while held") << "rebound";
    }

    // While a new shortcut is being recorded the keys pressed are the recording: neither shortcut fires, and a
    // hold press that went unheard takes its release with it, however late that comes. Afterwards both fire
    // as before.
    void pausedShortcutsFireNothing()
    {
        QFETCH(QString, holdEnds);
        AudioRig rig;
        std::mutex lock;
        QStringList hold; // the hold handlers' calls, in order
        const auto record = [&](const QString& call) {
            return [&, call] {
                std::lock_guard guard(lock);
                hold << call;
            };
        };
        Counter toggle;
        rig.audio->onHoldKeyDown(record(QStringLiteral("down")));
        rig.audio->onHoldKeyUp(record(QStringLiteral("up")));
        rig.audio->onToggleKey(toggle.callback());
        Log::Capture log;

        rig.audio->pauseShortcuts(true);
        QVERIFY(rig.audio->areShortcutsPaused());
        rig.keyboard.keyDown(space, control | shift);
        rig.keyboard.keyUp(space, control | shift);
        rig.keyboard.flagsChanged(control | option);
        if (holdEnds == u"paused")
            rig.keyboard.flagsChanged(0);
        else if (holdEnds == u"rebound")
            rig.audio->rebind(QStringLiteral("ctrl+option"), std::nullopt);
        QTRY_VERIFY(log.contains(QStringLiteral("[ZorvikAudio] toggle key ignored — a shortcut is being recorded")));
        QTRY_VERIFY(
            log.contains(QStringLiteral("[ZorvikAudio] hold key DOWN ignored — a shortcut is being recorded")));
        rig.audio->pauseShortcuts(false);
        if (holdEnds != u"paused")
            rig.keyboard.flagsChanged(0);

        rig.keyboard.flagsChanged(control | option);
        rig.keyboard.flagsChanged(0);
        rig.keyboard.keyDown(space, control | shift);
        QTRY_COMPARE(toggle.calls.load(), 1);
        QTRY_VERIFY([&] {
            std::lock_guard guard(lock);
            return hold.size() >= 2;
        }());
        // A release that had not been swallowed would come first.
        std::lock_guard guard(lock);
        QCOMPARE(hold, QStringList({"down", "up"}));
    }

    void heartbeatsAreSpacedBySeconds()
    {
        DiagnosticsFolder files;
        AudioRig rig;
        Counter down;
        Counter up;
        rig.audio->onHoldKeyDown(down.callback());
        rig.audio->onHoldKeyUp(up.callback());

        rig.keyboard.flagsChanged(control | option); // the tap's first activity comes with it
        QTRY_COMPARE(down.calls.load(), 1);
        rig.clock.advance(500ms);
        rig.keyboard.flagsChanged(0);
        QTRY_COMPARE(up.calls.load(), 1);
        rig.clock.advance(700ms);
        rig.keyboard.flagsChanged(control | option);
        QTRY_COMPARE(down.calls.load(), 2);
        rig.keyboard.flagsChanged(0);
        QTRY_COMPARE(up.calls.load(), 2);
        QCOMPARE(files.events(), QStringList({"arm attempt", "hold key DOWN", "hold key DOWN"}));
        // Arming records do not move the spacing.
        rig.audio->armHotkeyNow();
        QCOMPARE(files.events().last(), QStringLiteral("arm attempt"));
    }

    void aRefusedTapClimbsTheLadder()
    {
        DiagnosticsFolder files;
        AudioRig rig;
        rig.keyboard.refuse(FakeKeyboard::Refusal::creation);
        Statuses statuses;
        rig.audio->onHotkeyStatus(statuses.callback());
        rig.audio->onTrigger([] {});

        // The first failure: Input Monitoring asked for once, the fallback installed, the blocked sentence.
        rig.advance(0ms);
        QCOMPARE(rig.permissions->inputMonitoringRequests.load(), 1);
        QTRY_COMPARE(rig.localFlags.live(), 1);
        QCOMPARE(rig.globalFlags.live(), 1);
        QCOMPARE(statuses.all(),
            QList<HotkeyStatus>({{false, "Ctrl+Alt and Ctrl+Shift+Space", Announcement::blocked, "an X11 session"}}));
        QCOMPARE(files.events(), QStringList({"arm attempt", "asked for key recording"}));
        const auto snapshot = rig.audio->hotkeyDiagnostics("asked");
        QVERIFY(!snapshot.armed);
        QCOMPARE(snapshot.stage, QStringLiteral("blocked"));
        QCOMPARE(snapshot.hold.verdict(), QStringLiteral("refused"));

        // The retries: 1.5, 3, 6, 12, 25, 45, 45, 45 s, then a silent give-up.
        const int delays[] = {1500, 3000, 6000, 12000, 25000, 45000, 45000, 45000};
        for (int i = 0; i < 8; ++i) {
            rig.advance(std::chrono::milliseconds(delays[i] - 1));
            QCOMPARE(attempts(rig), i + 1);
            rig.advance(1ms);
            QCOMPARE(attempts(rig), i + 2);
        }
        QCOMPARE(rig.audio->hotkeyDiagnostics("x").stage, QStringLiteral("gaveUp"));
        QCOMPARE(rig.clock.pendingCount(), 0);
        QCOMPARE(statuses.all().size(), 2);
        QCOMPARE(statuses.all().last().announcement, Announcement::gaveUp);
        QCOMPARE(rig.permissions->inputMonitoringRequests.load(), 1);
        QCOMPARE(rig.localFlags.made(), 1);

        // Activation after the give-up: one attempt now and one 45 s later, both silent.
        rig.audio->retryHotkeyArming();
        QCOMPARE(attempts(rig), 10);
        rig.advance(45s);
        QCOMPARE(attempts(rig), 11);
        rig.advance(100s);
        QCOMPARE(attempts(rig), 11);
        QCOMPARE(statuses.all().size(), 2);

        // The keyboard comes back and the user asks for a fix: armed, said, fallback gone.
        rig.keyboard.refuse(FakeKeyboard::Refusal::none);
        rig.audio->armHotkeyNow();
        QCOMPARE(statuses.all().last(),
            (HotkeyStatus {true, "Ctrl+Alt and Ctrl+Shift+Space", Announcement::armed, "an X11 session"}));
        QTRY_COMPARE(rig.localFlags.live(), 0);
        rig.audio->retryHotkeyArming(); // armed: nothing to do
        QCOMPARE(attempts(rig), 12);
    }

    // The Accessibility grant changes while the first attempt is still telling its result: the re-arm it asks
    // for comes due on the timer queue before that attempt has finished. One failure spends one step of the
    // ladder.
    void attemptsRunOneAtATime()
    {
        AudioRig rig;
        rig.keyboard.refuse(FakeKeyboard::Refusal::creation);
        std::atomic<int> announcements = 0;
        rig.audio->onHotkeyStatus([&](const HotkeyStatus&) {
            if (announcements++ == 0) {
                rig.accessibility->change();
                rig.advance(400ms);
            }
        });
        rig.audio->onTrigger([] {});
        rig.advance(0ms);
        QCOMPARE(attempts(rig), 1);
        QCOMPARE(announcements.load(), 1);

        // The first retry of the ladder comes 1.5 s later.
        rig.advance(1499ms);
        QCOMPARE(attempts(rig), 1);
        rig.advance(1ms);
        QCOMPARE(attempts(rig), 2);
    }

    void inputMonitoringGrantedAsksNothing()
    {
        DiagnosticsFolder files;
        AudioRig rig;
        rig.permissions->inputMonitoring = Access::granted;
        rig.keyboard.refuse(FakeKeyboard::Refusal::enabling);
        rig.audio->onTrigger([] {});
        rig.advance(0ms);
        QCOMPARE(rig.permissions->inputMonitoringRequests.load(), 0);
        QTRY_COMPARE(rig.localFlags.live(), 1);
        // Created but never switched on, with listening granted: it is Accessibility that is missing.
        QCOMPARE(rig.audio->missingHotkeyPermission(), QStringLiteral("an X11 session"));
        rig.permissions->inputMonitoring = Access::denied;
        QCOMPARE(rig.audio->missingHotkeyPermission(), QStringLiteral("the X server's RECORD extension"));
    }

    void activationOnlyRetriesWhatIsBlocked()
    {
        AudioRig fresh;
        fresh.audio->retryHotkeyArming();
        QCOMPARE(fresh.keyboard.tapsMade(), 0); // nothing installed yet

        DiagnosticsFolder files;
        AudioRig rig;
        rig.keyboard.refuse(FakeKeyboard::Refusal::creation);
        rig.audio->onTrigger([] {});
        rig.advance(1500ms);
        QCOMPARE(attempts(rig), 2);
        // Blocked: an attempt at once, keeping the place in the ladder (the next wait is 6 s).
        rig.audio->retryHotkeyArming();
        QCOMPARE(attempts(rig), 3);
        rig.advance(5999ms);
        QCOMPARE(attempts(rig), 3);
        rig.advance(1ms);
        QCOMPARE(attempts(rig), 4);
    }

    void accessibilityChangeReArmsSoon()
    {
        DiagnosticsFolder files;
        AudioRig rig;
        rig.keyboard.refuse(FakeKeyboard::Refusal::creation);
        rig.audio->onTrigger([] {});
        for (int delay : {1500, 3000, 6000, 12000, 25000})
            rig.advance(std::chrono::milliseconds(delay));
        QCOMPARE(attempts(rig), 6); // the next one is 45 s away

        rig.accessibility->change();
        rig.advance(400ms);
        QCOMPARE(attempts(rig), 7);
        // The 45 s retry was replaced by the new attempt's own.
        rig.advance(44600ms);
        QCOMPARE(attempts(rig), 7);
        rig.advance(400ms);
        QCOMPARE(attempts(rig), 8);

        // Also when the ladder has given up.
        rig.advance(45s);
        rig.advance(45s);
        QCOMPARE(rig.audio->hotkeyDiagnostics("x").stage, QStringLiteral("gaveUp"));
        rig.keyboard.refuse(FakeKeyboard::Refusal::none);
        rig.accessibility->change();
        rig.advance(400ms);
        QVERIFY(rig.audio->hotkeyStatus().armed);
    }

    void fallbackWatchesModifierOnlyHoldShortcuts_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::addColumn<QStringList>("edges");
        QTest::newRow("modifier-only") << "ctrl+option" << QStringList({"down", "up"});
        QTest::newRow("with a key") << "ctrl+option+space" << QStringList();
    }

    void fallbackWatchesModifierOnlyHoldShortcuts()
    {
        QFETCH(QString, hold);
        QFETCH(QStringList, edges);
        DiagnosticsFolder files;
        AudioRig rig({hold, std::nullopt});
        rig.keyboard.refuse(FakeKeyboard::Refusal::creation);
        QStringList seen;
        rig.audio->onHoldKeyDown([&] { seen << "down"; });
        rig.audio->onHoldKeyUp([&] { seen << "up"; });
        QTRY_COMPARE(rig.localFlags.live(), 1);

        rig.localFlags.send(control);
        rig.localFlags.send(control | option | shift);
        rig.localFlags.send(control | option);
        rig.localFlags.send(option);
        QCOMPARE(seen, edges);
    }

    void fallbackRemovedWhileOnItsWay()
    {
        DiagnosticsFolder files;
        AudioRig rig;
        rig.keyboard.refuse(FakeKeyboard::Refusal::creation);
        rig.audio->onTrigger([] {});
        // Armed before the main loop got to make the fallback's monitors: they are made and dropped at once.
        rig.keyboard.refuse(FakeKeyboard::Refusal::none);
        rig.audio->armHotkeyNow();
        settleMain();
        settleMain();
        QCOMPARE(rig.localFlags.made(), 1);
        QCOMPARE(rig.localFlags.live(), 0);
    }

    void rebinding_data()
    {
        QTest::addColumn<std::optional<QString>>("hold");
        QTest::addColumn<std::optional<QString>>("toggle");
        QTest::addColumn<std::optional<QString>>("holdAfter");
        QTest::addColumn<std::optional<QString>>("toggleAfter");
        QTest::addColumn<QString>("keys");
        const std::optional<QString> none;
        QTest::newRow("hold takes the start/stop shortcut")
            << std::optional<QString>("<ctrl>+<shift>+<space>") << none << std::optional<QString>("ctrl+shift+space")
            << none << "Ctrl+Shift+Space";
        QTest::newRow("refused hold, start/stop rebuilt")
            << std::optional<QString>("ctrl") << none << none << std::optional<QString>("ctrl+shift+space")
            << "Ctrl+Shift+Space";
        QTest::newRow("start/stop only") << none << std::optional<QString>("ctrl+shift+h")
                                         << std::optional<QString>("ctrl+option")
                                         << std::optional<QString>("ctrl+shift+h") << "Ctrl+Alt and Ctrl+Shift+H";
        QTest::newRow("start/stop equal to hold") << none << std::optional<QString>("option+ctrl")
                                                  << std::optional<QString>("ctrl+option") << none << "Ctrl+Alt";
        QTest::newRow("nothing given") << none << none << std::optional<QString>("ctrl+option")
                                       << std::optional<QString>("ctrl+shift+space") << "Ctrl+Alt and Ctrl+Shift+Space";
    }

    void rebinding()
    {
        QFETCH(std::optional<QString>, hold);
        QFETCH(std::optional<QString>, toggle);
        QFETCH(std::optional<QString>, holdAfter);
        QFETCH(std::optional<QString>, toggleAfter);
        QFETCH(QString, keys);
        DiagnosticsFolder files;
        AudioRig rig;
        rig.audio->onTrigger([] {});
        const int tapsBefore = rig.keyboard.tapsMade();

        const HotkeyStatus status = rig.audio->rebind(hold, toggle);
        QCOMPARE(status, (HotkeyStatus {true, keys, std::nullopt, "an X11 session"}));
        QCOMPARE(rig.audio->hotkeySpecs().hold, holdAfter);
        QCOMPARE(rig.audio->hotkeySpecs().toggle, toggleAfter);
        // Only rebuilt monitors make new taps; every bound one runs.
        QCOMPARE(rig.keyboard.tapsRunning(), int(holdAfter.has_value()) + int(toggleAfter.has_value()));
        const int rebuilt
            = (hold ? int(holdAfter.has_value()) : 0) + ((hold || toggle) ? int(toggleAfter.has_value()) : 0);
        QCOMPARE(rig.keyboard.tapsMade(), tapsBefore + rebuilt);
    }

    void rebindingWatchesTheNewShortcut()
    {
        DiagnosticsFolder files;
        AudioRig rig;
        QStringList seen;
        std::mutex lock;
        rig.audio->onHoldKeyDown([&] {
            std::lock_guard g(lock);
            seen << "down";
        });
        rig.audio->onHoldKeyUp([&] {
            std::lock_guard g(lock);
            seen << "up";
        });
        const auto edges = [&] {
            std::lock_guard g(lock);
            return seen;
        };

        rig.keyboard.flagsChanged(control | option);
        QTRY_COMPARE(edges(), QStringList({"down"}));
        // Rebinding while the old shortcut is held releases it.
        rig.audio->rebind(QStringLiteral("ctrl+shift+h"), std::nullopt);
        QTRY_COMPARE(edges(), QStringList({"down", "up"}));
        rig.keyboard.flagsChanged(0);
        rig.keyboard.flagsChanged(control | option);
        rig.keyboard.keyDown(letterH, control | shift);
        QTRY_COMPARE(edges(), QStringList({"down", "up", "down"}));
        rig.keyboard.keyUp(letterH, control | shift);
        QTRY_COMPARE(edges(), QStringList({"down", "up", "down", "up"}));
    }

    void missingPermissionComesFromThePrimaryTap()
    {
        DiagnosticsFolder files;
        AudioRig rig({QStringLiteral("nonsense"), std::nullopt});
        rig.permissions->accessibilityTrusted = true;
        rig.keyboard.refuse(FakeKeyboard::Refusal::creation);
        rig.audio->onTrigger([] {});
        const auto snapshot = rig.audio->hotkeyDiagnostics("asked");
        QVERIFY(!snapshot.hold.bound);
        QCOMPARE(snapshot.toggle.verdict(), QStringLiteral("refused"));
        QCOMPARE(snapshot.missingPermission, QStringLiteral("the X server's RECORD extension"));
        QCOMPARE(rig.audio->hotkeyStatus().keys, QStringLiteral("Ctrl+Shift+Space"));
        // No hold shortcut: nothing to ask for and no fallback.
        rig.advance(0ms);
        QCOMPARE(rig.permissions->inputMonitoringRequests.load(), 0);
        settleMain();
        QCOMPARE(rig.localFlags.made(), 0);
    }

    void teardownStopsEverything()
    {
        DiagnosticsFolder files;
        auto rig = std::make_unique<AudioRig>();
        rig->keyboard.refuse(FakeKeyboard::Refusal::creation);
        rig->audio->onTrigger([] {});
        QTRY_COMPARE(rig->localFlags.live(), 1);
        rig->keyboard.refuse(FakeKeyboard::Refusal::none);
        rig->accessibility->change(); // an attempt pending in 0.4 s

        FakeKeyboard keyboard = rig->keyboard;
        FakeFlagsMonitors local = rig->localFlags;
        ManualClock& clock = rig->clock;
        rig->releaseAudio();
        QCOMPARE(local.live(), 0);
        clock.advance(1s);
        QCOMPARE(keyboard.tapsMade(), 0);
        rig.reset();
    }
};

QTEST_GUILESS_MAIN(AudioHotkeysTests)
#include "AudioHotkeysTests.moc"
