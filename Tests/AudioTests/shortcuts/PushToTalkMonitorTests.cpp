// SPDX-License-Identifier: Apache-2.0

// One shortcut monitor over a fake keyboard: which key events press and release a shortcut, what is counted,
// how often activity is reported, and what a refused tap logs.
#include "Support/Audio/FakeKeyboard.h"
#include "ZorvikAudio/shortcuts/PushToTalkMonitor.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"

#include <QTest>

using namespace ModifierFlags;
using namespace std::chrono_literals;
using Event = KeyTap::Event;
using Type = KeyTap::EventType;
using Shortcut = PushToTalkMonitor::Shortcut;

// Sends scripted key events through a fake keyboard into a push-to-talk monitor and checks the
// calls, counters and log lines that come out. State such as isPressed() and diagnostics() is read
// directly, but callbacks arrive on the monitor's own queue, so the recorder's lists are polled
// with QTRY_COMPARE. Where timing matters, a manual clock replaces real waiting. The clock,
// keyboard and recorder a test uses are declared before its monitor, so they outlive it and the
// callbacks it may still deliver while being destroyed.
Q_DECLARE_METATYPE(std::vector<KeyTap::Event>)
Q_DECLARE_METATYPE(PushToTalkMonitor::Shortcut)
Q_DECLARE_METATYPE(FakeKeyboard::Refusal)

namespace {

// Zero is a real key code here, so a shortcut without a key has to be std::nullopt and cannot be
// marked by 0.
constexpr quint16 space = 49;
constexpr quint16 letterA = 0;
const Shortcut controlShiftSpace {control | shift, space};
const Shortcut controlOption {control | option, std::nullopt};

// The flags are the full set of modifiers held at the time of the event, not the change since the
// last one.
Event down(quint16 code, quint64 flags)
{
    return {Type::keyDown, code, flags};
}

Event up(quint16 code, quint64 flags)
{
    return {Type::keyUp, code, flags};
}

// Carries the modifiers left after the change and no key. Going from flagsTo(control | option) to
// flagsTo(control) therefore means that option was lifted.
Event flagsTo(quint64 flags)
{
    return {Type::flagsChanged, KeyTap::unknownKeyCode, flags};
}

// Records what the monitor reports, in order, from its own queue.
class Recorder {
public:
    // The callbacks capture this recorder, so it has to outlive the monitor. Tests attach it
    // before start(), so that the first event is recorded too.
    void attach(PushToTalkMonitor& monitor)
    {
        monitor.setOnPressed([this] { add("down"); });
        monitor.setOnReleased([this] { add("up"); });
        monitor.setOnActivity([this] { add("activity"); });
    }

    // Returns a copy taken under the lock, because the monitor's queue may be adding calls while
    // the test thread reads.
    QStringList seen() const
    {
        std::lock_guard guard(lock);
        return calls;
    }

    // Drops the activity calls, which depend on the clock and would otherwise sit between the
    // presses and releases. The filter works on a copy, so seen() still has them.
    QStringList edges() const
    {
        QStringList out = seen();
        out.removeAll("activity");
        return out;
    }

private:
    // Runs on the monitor's queue, hence the lock.
    void add(const QString& call)
    {
        std::lock_guard guard(lock);
        calls << call;
    }

    // Mutable so that the const readers can lock it.
    mutable std::mutex lock;
    QStringList calls;
};

// The answers turn up in the refusal messages as "reachable: false" and "RECORD: denied". They do
// not stop a monitor from starting: tests using this probe expect start() to succeed as long as
// the fake keyboard does not refuse.
const PushToTalkMonitor::AccessProbe untrusted = [] { return PushToTalkMonitor::Access {false, "denied"}; };

} // namespace

// Each test builds its own monitor and fake keyboard, so no key state carries over from one to the
// next.
class PushToTalkMonitorTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a shortcut, the events sent and the presses and releases expected from them.
    // Rows ending in a lone "down" leave the shortcut held.
    void shortcutEdges_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<std::vector<Event>>("events");
        QTest::addColumn<QStringList>("edges");

        // Three key-downs and one key-up give one press and one release, since repeats are ignored
        // while the shortcut is held.
        QTest::newRow("auto-repeat is one press")
            << controlShiftSpace
            << std::vector {down(space, control | shift), down(space, control | shift), down(space, control | shift),
                   up(space, control | shift)}
            << QStringList {"down", "up"};
        // The held modifiers must include those of the shortcut, but they need not match exactly.
        QTest::newRow("more modifiers still press")
            << controlShiftSpace << std::vector {down(space, control | shift | command)} << QStringList {"down"};
        QTest::newRow("too few modifiers")
            << controlShiftSpace << std::vector {down(space, control), up(space, 0)} << QStringList {};
        // Space went down with control alone. Adding shift later completes the combination, but
        // only a key-down can press a shortcut that has a key.
        QTest::newRow("a flags change never presses a key shortcut")
            << controlShiftSpace << std::vector {down(space, control), flagsTo(control | shift)} << QStringList {};
        // Same start as the row above, but the key repeats once both modifiers are held, and that
        // key-down counts as the press.
        QTest::newRow("the next repeat presses")
            << controlShiftSpace
            << std::vector {down(space, control), flagsTo(control | shift), down(space, control | shift)}
            << QStringList {"down"};
        // Once pressed, a shortcut with a key ignores its modifiers: the release waits for the
        // key-up, even though no modifier is left by then.
        QTest::newRow("modifiers up first, key up releases")
            << controlShiftSpace
            << std::vector {down(space, control | shift), flagsTo(control), flagsTo(0), up(space, 0)}
            << QStringList {"down", "up"};
        QTest::newRow("other keys do not release")
            << controlShiftSpace << std::vector {down(space, control | shift), up(letterA, control | shift)}
            << QStringList {"down"};
        // Caps lock and the low bits 0x3 are left out of the comparison, so they neither block nor
        // cause a press.
        QTest::newRow("caps lock and device bits do not matter")
            << controlShiftSpace << std::vector {down(space, control | shift | capsLock | 0x3)} << QStringList {"down"};
        QTest::newRow("modifier-only: second modifier presses")
            << controlOption << std::vector {flagsTo(control), flagsTo(control | option)} << QStringList {"down"};
        // Traced: control alone does nothing, adding option presses, adding shift changes nothing,
        // lifting control leaves option and shift and releases, and the final 0 adds no second
        // release.
        QTest::newRow("modifier-only: extra modifier keeps it, lifting one releases")
            << controlOption
            << std::vector {flagsTo(control), flagsTo(control | option), flagsTo(control | option | shift),
                   flagsTo(option | shift), flagsTo(0)}
            << QStringList {"down", "up"};
        QTest::newRow("modifier-only: one modifier alone")
            << controlOption << std::vector {flagsTo(option), flagsTo(0)} << QStringList {};
        // The flags on these key events would satisfy the shortcut, yet only a flags change can
        // press one without a key.
        QTest::newRow("modifier-only: key events never count")
            << controlOption << std::vector {down(space, control | option), up(space, control | option)}
            << QStringList {};
        // Lifting option alone ends the first hold, and pressing it again starts a second one
        // without control ever being lifted.
        QTest::newRow("modifier-only: held twice")
            << controlOption
            << std::vector {flagsTo(control | option), flagsTo(control), flagsTo(control | option), flagsTo(0)}
            << QStringList {"down", "up", "down", "up"};
    }

    void shortcutEdges()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(std::vector<Event>, events);
        QFETCH(QStringList, edges);

        ManualClock clock;
        FakeKeyboard keyboard;
        Recorder recorder;
        auto monitor = PushToTalkMonitor::create(shortcut, keyboard.factory(), untrusted, clock);
        recorder.attach(*monitor);
        QVERIFY(monitor->start());
        for (const Event& event : events)
            keyboard.send(event);
        // For rows that expect no edges this passes at the first poll, so the direct checks of
        // state and counters below matter most there.
        QTRY_COMPARE(recorder.edges(), edges);
        // Edges alternate from "down", so an odd number means still held: one edge is pressed,
        // none or two is not.
        QCOMPARE(monitor->isPressed(), edges.size() % 2 == 1);
        const auto snapshot = monitor->diagnostics(std::nullopt, std::nullopt);
        // Every event sent is counted, including those that do not affect the shortcut.
        QCOMPARE(snapshot.events, qint64(events.size()));
        QCOMPARE(snapshot.presses, qint64(edges.count("down")));
        QCOMPARE(snapshot.releases, qint64(edges.count("up")));
    }

    // Stopping before any start is harmless, and a second start() reports success while keeping
    // the existing tap. A start after a stop makes a new tap, so tapsMade() goes from 1 to 2.
    void startAndStopAreIdempotent()
    {
        FakeKeyboard keyboard;
        auto monitor = PushToTalkMonitor::create(controlOption, keyboard.factory(), untrusted);
        monitor->stop();
        QVERIFY(!monitor->isRunning());
        QVERIFY(monitor->start());
        QVERIFY(monitor->start());
        QCOMPARE(keyboard.tapsMade(), 1);
        QCOMPARE(keyboard.tapsRunning(), 1);
        monitor->stop();
        monitor->stop();
        QCOMPARE(keyboard.tapsRunning(), 0);
        QVERIFY(monitor->start());
        QCOMPARE(keyboard.tapsMade(), 2);
    }

    void stoppingWhileHeldReleasesOnce()
    {
        FakeKeyboard keyboard;
        Recorder recorder;
        auto monitor = PushToTalkMonitor::create(controlOption, keyboard.factory(), untrusted);
        recorder.attach(*monitor);
        monitor->start();
        keyboard.flagsChanged(control | option);
        // The state has already changed when the keyboard call returns; only the callbacks arrive
        // later.
        QVERIFY(monitor->isPressed());
        monitor->stop();
        QVERIFY(!monitor->isPressed());
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up"}));

        // After a restart nothing is reported until the keys change; lifting one is no release.
        monitor->start();
        // Control alone does not complete the shortcut. The next change adds option and counts as
        // a new press, because stop() already ended the earlier one.
        keyboard.flagsChanged(control);
        keyboard.flagsChanged(control | option);
        // Going away while held also delivers the release.
        monitor.reset();
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up", "down", "up"}));
    }

    void activityAtMostOncePerSecond()
    {
        ManualClock clock;
        FakeKeyboard keyboard;
        Recorder recorder;
        auto monitor = PushToTalkMonitor::create(controlShiftSpace, keyboard.factory(), untrusted, clock);
        recorder.attach(*monitor);
        monitor->start();
        // A key every 100 ms for 3 s: at the first event and at the first one after each further full second.
        for (int i = 0; i < 30; ++i) {
            // Space in the first round is the one press; the letters that follow only count as
            // keyboard activity.
            keyboard.keyDown(i == 0 ? space : letterA, control | shift);
            clock.advance(100ms);
        }
        // Event i is sent at i times 100 ms, so reports come at events 0, 10 and 20. The next
        // would be due at 3000 ms, but the last event is at 2900 ms.
        QTRY_COMPARE(recorder.seen().count("activity"), 3);
        // An event's press runs before its activity call.
        QCOMPARE(recorder.seen().mid(0, 2), QStringList({"down", "activity"}));
    }

    void countsAndSnapshot()
    {
        ManualClock clock;
        FakeKeyboard keyboard;
        auto monitor = PushToTalkMonitor::create(controlOption, keyboard.factory(), untrusted, clock);
        QVERIFY(monitor->start());

        // The glyphs and spec passed in come back in the snapshot. With no event so far, the time
        // since the last one is absent instead of zero.
        auto before = monitor->diagnostics(QStringLiteral("Ctrl+Alt"), QStringLiteral("ctrl+option"));
        QCOMPARE(before.secondsSinceLastEvent, std::nullopt);
        QCOMPARE(before.verdict(), QStringLiteral("live"));
        QCOMPARE(before.glyphs, QStringLiteral("Ctrl+Alt"));
        QCOMPARE(before.spec, QStringLiteral("ctrl+option"));

        keyboard.keyDown(letterA);
        keyboard.keyUp(letterA);
        keyboard.flagsChanged(control | option);
        // The count stays at three below, so this neither adds an event nor restarts the time
        // since the last one.
        keyboard.disableTaps(); // not a keyboard event
        // The clock moves only after the events, so the snapshot has to report exactly 2.5
        // seconds.
        clock.advance(2500ms);
        auto after = monitor->diagnostics(std::nullopt, std::nullopt);
        QCOMPARE(after.events, 3);
        QCOMPARE(after.presses, 1);
        QCOMPARE(after.releases, 0);
        QCOMPARE(after.secondsSinceLastEvent, 2.5);
        QVERIFY(after.bound && after.created);

        // Counters survive a stop, which releases without counting a release of the keys.
        monitor->stop();
        after = monitor->diagnostics(std::nullopt, std::nullopt);
        QCOMPARE(after.events, 3);
        QCOMPARE(after.releases, 0);
        QVERIFY(!after.enabled);
    }

    // The system may switch a tap off by itself. The monitor turns the same tap back on once, and
    // the key change that follows shows that events still get through.
    void disabledTapIsSwitchedBackOn()
    {
        FakeKeyboard keyboard;
        Recorder recorder;
        auto monitor = PushToTalkMonitor::create(controlOption, keyboard.factory(), untrusted);
        recorder.attach(*monitor);
        monitor->start();
        keyboard.disableTaps();
        QCOMPARE(keyboard.reenables(), 1);
        QVERIFY(monitor->diagnostics(std::nullopt, std::nullopt).enabled);
        keyboard.flagsChanged(control | option);
        QTRY_COMPARE(recorder.edges(), QStringList({"down"}));
    }

    // The three refusals follow the steps of starting: making the tap, making its run loop source
    // and enabling it. Only the first leaves created false, which makes the verdict refused; the
    // later two give dead.
    void refusedTaps_data()
    {
        QTest::addColumn<FakeKeyboard::Refusal>("refusal");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("line");
        QTest::newRow("no tap") << FakeKeyboard::Refusal::creation << false
                                << "[ZorvikAudio] push-to-talk: couldn't open the X11 key recorder (X server "
                                   "reachable: false) — keyboard shortcuts need an X11 session (not Wayland) with "
                                   "the RECORD extension";
        QTest::newRow("no source") << FakeKeyboard::Refusal::source << true
                                   << "[ZorvikAudio] push-to-talk: couldn't create the event tap run loop source";
        QTest::newRow("not enabled")
            << FakeKeyboard::Refusal::enabling << true
            << "[ZorvikAudio] push-to-talk: the X server refused to record keys (X server reachable: false, RECORD: "
               "denied) — the X server needs its RECORD extension turned on; retrying.";
    }

    void refusedTaps()
    {
        QFETCH(FakeKeyboard::Refusal, refusal);
        QFETCH(bool, created);
        QFETCH(QString, line);

        Log::Capture log;
        FakeKeyboard keyboard;
        keyboard.refuse(refusal);
        auto monitor = PushToTalkMonitor::create(controlOption, keyboard.factory(), untrusted);
        QVERIFY(!monitor->start());
        QVERIFY(!monitor->isRunning());
        // Exactly one line per failed start; any further message would fail the comparison.
        QCOMPARE(log.lines(), QStringList {line});
        const auto snapshot = monitor->diagnostics(std::nullopt, std::nullopt);
        QCOMPARE(snapshot.created, created);
        QVERIFY(!snapshot.enabled);
        QCOMPARE(snapshot.verdict(), created ? QStringLiteral("dead") : QStringLiteral("refused"));

        // The owner may simply try again later.
        keyboard.refuse(FakeKeyboard::Refusal::none);
        QVERIFY(monitor->start());
        QVERIFY(monitor->diagnostics(std::nullopt, std::nullopt).enabled);
    }

    // Pins the default both by name and by its numeric value, so changing the flag constants fails
    // here as well.
    void defaultShortcutIsControlOption()
    {
        QCOMPARE(Shortcut {}, controlOption);
        QCOMPARE(Shortcut {}.modifiers, quint64(0xC0000));
        // The key takes part in equality: the same modifiers with and without a key are different
        // shortcuts.
        QVERIFY((Shortcut {control, space}) != (Shortcut {control, std::nullopt}));
    }
};

QTEST_GUILESS_MAIN(PushToTalkMonitorTests)
#include "PushToTalkMonitorTests.moc"
