// SPDX-License-Identifier: Apache-2.0

// The shortcut monitor on the real X11 key tap, with keys pressed through XTest in the headless session.
#include "Support/Audio/XTestKeyboard.h"
#include "ZorvikAudio/shortcuts/PushToTalkMonitor.h"
#include "ZorvikAudio/shortcuts/linux/X11KeyTap.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <mutex>

using namespace ModifierFlags;
using namespace std::chrono_literals;
using Shortcut = PushToTalkMonitor::Shortcut;

// Presses keys on a real X server through XTest and checks that the X11 tap and the monitor above
// it report the right edges, while a focused window shows that the keys still reach applications.
// The keyboard connection and the window are shared by all tests, so init() drains and clears the
// window's log and cleanup() releases held keys. Input is asynchronous: tests call sync() after
// sending keys and then poll for the result. Two tests change DISPLAY while a monitor starts and
// put it back straight afterwards.
Q_DECLARE_METATYPE(PushToTalkMonitor::Shortcut)

namespace {

// These are the shortcut's own key codes, while the tests press keys by X name. The tap has to
// translate between them, for instance "space" to 49.
constexpr quint16 space = 49;
constexpr quint16 letterA = 0;

// Records what the monitor reports, from its own queue.
class Recorder {
public:
    // Edges and activity go into separate lists, so an activity report cannot disturb the expected
    // order of presses and releases.
    explicit Recorder(PushToTalkMonitor& monitor)
    {
        monitor.setOnPressed([this] { add(edgeCalls, "down"); });
        monitor.setOnReleased([this] { add(edgeCalls, "up"); });
        monitor.setOnActivity([this] { add(activityCalls, "activity"); });
    }

    QStringList edges() const
    {
        std::lock_guard guard(lock);
        return edgeCalls;
    }

    int activity() const
    {
        std::lock_guard guard(lock);
        return int(activityCalls.size());
    }

private:
    // Runs on the monitor's queue; the one lock guards both lists.
    void add(QStringList& calls, const QString& call)
    {
        std::lock_guard guard(lock);
        calls << call;
    }

    mutable std::mutex lock;
    QStringList edgeCalls;
    QStringList activityCalls;
};

// The focused window: it logs every key it receives.
class KeyLog : public QWidget {
public:
    // A plain QWidget takes no keyboard focus by default, and without focus no key events would
    // arrive.
    KeyLog() { setFocusPolicy(Qt::StrongFocus); }

    QStringList presses;
    // Counted apart from presses, so that presses lists each key once however long it is held.
    int repeats = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->isAutoRepeat())
            ++repeats;
        else
            presses << QKeySequence(event->keyCombination()).toString();
    }
};

// The access answers are fixed to true and "granted", whatever the X server's real state. The tap
// and the monitor get the same clock, so a ManualClock controls both.
std::shared_ptr<PushToTalkMonitor> monitorFor(Shortcut shortcut, Clock& clock = Clock::system())
{
    return PushToTalkMonitor::create(
        shortcut, X11KeyTap::factory(clock),
        [] {
            return PushToTalkMonitor::Access {true, "granted"};
        },
        clock);
}

} // namespace

// Needs a running X server in which the test window can take the focus.
class X11KeyTapSessionTests : public QObject {
    Q_OBJECT

private:
    XTestKeyboard keys;
    KeyLog window;

    // Every key the tests pressed is released again, whatever happened.
    void releaseAll()
    {
        // A failed check leaves a test before its own releases run, and a held modifier would then
        // spoil the next test. A key that a new test holds down has to be added to this list.
        for (const char* key : {"space", "a", "b", "Control_L", "Control_R", "Alt_L", "Shift_L", "Shift_R", "Super_L"})
            keys.release(key);
        keys.sync();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(keys.isOpen(), "no X server");
        QVERIFY(X11KeyTap::isAvailable());
        window.resize(200, 100);
        window.show();
        // The window must be visible and focused before any key is sent, because init() waits for
        // a key to show up in it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_VERIFY(window.hasFocus());
    }

    void init()
    {
        // Keys of the previous test may still be on their way to the window: a marker key comes after them.
        keys.tap("F12");
        keys.sync();
        QTRY_VERIFY(window.presses.contains("F12"));
        window.presses.clear();
        window.repeats = 0;
    }

    void cleanup() { releaseAll(); }

    // Left and right modifiers count as the same one, and the Super key stands for command.
    void shortcutWithKey_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<QByteArrayList>("held");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("ctrl+shift+space")
            << Shortcut {control | shift, space} << QByteArrayList {"Control_L", "Shift_L"} << QByteArray("space");
        QTest::newRow("right-hand modifiers")
            << Shortcut {control | shift, space} << QByteArrayList {"Control_R", "Shift_R"} << QByteArray("space");
        QTest::newRow("super is cmd") << Shortcut {command | shift, letterA} << QByteArrayList {"Super_L", "Shift_L"}
                                      << QByteArray("a");
    }

    void shortcutWithKey()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(QByteArrayList, held);
        QFETCH(QByteArray, key);

        auto monitor = monitorFor(shortcut);
        Recorder recorder(*monitor);
        QVERIFY(monitor->start());
        // The modifiers go down before the key, because the press is decided on the key-down. They
        // are lifted after it, so the release comes from the key itself.
        for (const auto& modifier : held)
            keys.press(modifier);
        keys.tap(key);
        for (const auto& modifier : held)
            keys.release(modifier);
        keys.sync();
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up"}));
        // Five key events reached the tap, each exactly once.
        QTRY_COMPARE(monitor->diagnostics(std::nullopt, std::nullopt).events, 6);
    }

    void holdingModifiersLetsTypingThrough()
    {
        auto monitor = monitorFor(Shortcut {});
        Recorder recorder(*monitor);
        QVERIFY(monitor->start());
        keys.press("Control_L");
        keys.press("Alt_L");
        keys.sync();
        QTRY_COMPARE(recorder.edges(), QStringList({"down"}));
        keys.tap("a");
        keys.tap("b");
        keys.sync();
        // The window still gets every key: the tap only listens.
        QTRY_COMPARE(window.presses, QStringList({"Ctrl+Control", "Ctrl+Alt+Alt", "Ctrl+Alt+A", "Ctrl+Alt+B"}));
        // Lifting Alt already breaks the combination and releases the shortcut; lifting Control
        // afterwards must not add a second "up".
        keys.release("Alt_L");
        keys.release("Control_L");
        keys.sync();
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up"}));
        QCOMPARE(monitor->diagnostics(std::nullopt, std::nullopt).presses, 1);
    }

    void autoRepeatIsOnePress()
    {
        auto monitor = monitorFor(Shortcut {control | shift, space});
        Recorder recorder(*monitor);
        QVERIFY(monitor->start());
        keys.press("Control_L");
        keys.press("Shift_L");
        keys.press("space");
        keys.sync();
        // Hold space until the server has repeated it a few times.
        QTRY_VERIFY(window.repeats >= 3);
        keys.release("space");
        keys.sync();
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up"}));
        QCOMPARE(monitor->diagnostics(std::nullopt, std::nullopt).presses, 1);
    }

    void activityAtMostOncePerSecond()
    {
        // The clock stands still until the test moves it, so all ten taps fall into the same
        // instant and give a single activity report.
        ManualClock clock;
        auto monitor = monitorFor(Shortcut {control | shift, space}, clock);
        Recorder recorder(*monitor);
        QVERIFY(monitor->start());
        for (int i = 0; i < 10; ++i)
            keys.tap("a");
        keys.sync();
        // Ten taps are twenty events. All of them must be handled before the clock moves, or a
        // late one could cause the second report too early.
        QTRY_COMPARE(monitor->diagnostics(std::nullopt, std::nullopt).events, 20);
        QTRY_COMPARE(recorder.activity(), 1);

        // A key held down after a quiet spell is checked against the keyboard, which already shows it down;
        // its press must still be reported.
        clock.advance(1s);
        keys.press("b");
        keys.sync();
        // The press of b has to be handled at the one-second mark before the clock moves again,
        // since the next interval is counted from it.
        QTRY_COMPARE(monitor->diagnostics(std::nullopt, std::nullopt).events, 21);
        QTRY_COMPARE(recorder.activity(), 2);
        keys.release("b");
        // One millisecond short of a full second since the last report. Whether the release of b
        // is handled before or after this step, it is too early for a third one.
        clock.advance(999ms);
        keys.tap("a");
        keys.sync();
        QTRY_COMPARE(monitor->diagnostics(std::nullopt, std::nullopt).events, 24);
        QCOMPARE(recorder.activity(), 2);
    }

    void restartWhileHeldCannotWedge()
    {
        auto monitor = monitorFor(Shortcut {});
        Recorder recorder(*monitor);
        QVERIFY(monitor->start());
        keys.press("Control_L");
        keys.press("Alt_L");
        keys.sync();
        QTRY_COMPARE(recorder.edges(), QStringList({"down"}));

        monitor->stop();
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up"}));
        // The new tap takes the keys still held from the keyboard itself.
        QVERIFY(monitor->start());
        // Control went down before this tap existed. Pressing Alt again completes the shortcut
        // only if the tap knows that Control is still held.
        keys.release("Alt_L");
        keys.press("Alt_L");
        keys.sync();
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up", "down"}));
        keys.release("Control_L");
        keys.sync();
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up", "down", "up"}));
    }

    void lostServerCannotWedge()
    {
        // A display of its own that the test can take away while a shortcut is held.
        QProcess server;
        // With -displayfd 1 the server picks a free display number itself and prints it on
        // standard output once it is ready. A line of "99" becomes the display ":99".
        server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x200x24"});
        QVERIFY(server.waitForStarted());
        QTRY_VERIFY(server.canReadLine());
        const QByteArray display = ":" + server.readLine().trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromLatin1(display));

        const QByteArray sessionDisplay = qgetenv("DISPLAY");
        // DISPLAY is switched only while the monitor starts, so that its tap connects to the
        // private server.
        qputenv("DISPLAY", display);
        auto monitor = monitorFor(Shortcut {});
        const bool started = monitor->start();
        // Restored before the result is checked, because a failing QVERIFY returns at once and
        // would leave later tests on the wrong display.
        qputenv("DISPLAY", sessionDisplay);
        QVERIFY(started);
        Recorder recorder(*monitor);

        // The shared keyboard object belongs to the session's display, so a separate tool presses
        // the keys on the private one. It sends only key-downs, which leaves the shortcut held.
        QProcess xdotool;
        xdotool.setProcessEnvironment(env);
        xdotool.start("xdotool", {"keydown", "Control_L", "Alt_L"});
        QVERIFY(xdotool.waitForFinished());
        QTRY_COMPARE(recorder.edges(), QStringList({"down"}));

        // No key-up can arrive once the server is gone, so the release below has to come from
        // noticing the lost connection.
        server.terminate();
        QVERIFY(server.waitForFinished());
        QTRY_COMPARE(recorder.edges(), QStringList({"down", "up"}));
        QVERIFY(!monitor->isPressed());
        // Dead and not refused, because the tap had been created before it stopped working.
        QCOMPARE(monitor->diagnostics(std::nullopt, std::nullopt).verdict(), QStringLiteral("dead"));
    }

    void noXServerIsARefusal()
    {
        const QByteArray display = qgetenv("DISPLAY");
        // A display number on which no server is expected, so that opening the connection fails.
        qputenv("DISPLAY", ":987");
        Log::Capture log;
        auto monitor = monitorFor(Shortcut {});
        const bool started = monitor->start();
        // Asked while DISPLAY still points at the missing server; after the restore it would
        // describe the session instead.
        const bool available = X11KeyTap::isAvailable();
        qputenv("DISPLAY", display);
        QVERIFY(!started);
        QVERIFY(!available);
        // "Reachable: true" is the fixed answer from monitorFor(), not the result of a connection
        // attempt.
        QCOMPARE(log.lines(),
            QStringList({"[ZorvikAudio] push-to-talk: couldn't open the X11 key recorder (X server reachable: true) "
                         "— keyboard shortcuts need an X11 session (not Wayland) with the RECORD extension"}));
        QCOMPARE(monitor->diagnostics(std::nullopt, std::nullopt).verdict(), QStringLiteral("refused"));
    }
};

// QTEST_MAIN creates a QApplication, which the QWidget used as the key log requires.
QTEST_MAIN(X11KeyTapSessionTests)
#include "X11KeyTapSessionTests.moc"
