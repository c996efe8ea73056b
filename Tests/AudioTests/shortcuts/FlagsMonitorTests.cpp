// SPDX-License-Identifier: Apache-2.0

// The two fallback watchers of the modifier keys: one over a key tap, one over this application's own keys.
#include "Support/Audio/FakeKeyboard.h"
#include "ZorvikAudio/shortcuts/ApplicationFlagsMonitor.h"
#include "ZorvikAudio/shortcuts/KeyTapFlagsMonitor.h"
#include "ZorvikAudio/shortcuts/ModifierFlags.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

using namespace ModifierFlags;

// Each test builds a monitor through its factory, feeds it key events and compares the modifier
// masks its handler collected. Destroying the returned monitor must end the reports. The key tap
// tests run on a fake keyboard, while the application test sends Qt events to a real window.
class FlagsMonitorTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keyTapReportsModifierChanges()
    {
        FakeKeyboard keyboard;
        QList<quint64> seen;
        auto monitor = KeyTapFlagsMonitor::factory(keyboard.factory())([&](quint64 flags) { seen << flags; });
        QVERIFY(monitor);
        keyboard.flagsChanged(control);
        // An ordinary key adds no entry to the list, even though it carries the control flag.
        keyboard.keyDown(49, control);
        keyboard.flagsChanged(control | option);
        // The monitor has to switch a disabled tap back on, or the option change that follows
        // would be lost.
        keyboard.disableTaps();
        keyboard.flagsChanged(option);
        QCOMPARE(seen, QList<quint64>({control, control | option, option}));
        QCOMPARE(keyboard.reenables(), 1);

        monitor.reset();
        QCOMPARE(keyboard.tapsRunning(), 0);
        keyboard.flagsChanged(0);
        QCOMPARE(seen.size(), 3);
    }

    void keyTapDeclined_data()
    {
        QTest::addColumn<int>("refusal");
        QTest::newRow("no tap") << int(FakeKeyboard::Refusal::creation);
        // Here the tap is created but cannot be switched on, which must also give a null monitor.
        QTest::newRow("not enabled") << int(FakeKeyboard::Refusal::enabling);
    }

    void keyTapDeclined()
    {
        QFETCH(int, refusal);
        FakeKeyboard keyboard;
        keyboard.refuse(FakeKeyboard::Refusal(refusal));
        QVERIFY(!KeyTapFlagsMonitor::factory(keyboard.factory())([](quint64) {}));
        // An empty tap factory is declined in the same way, without being called.
        QVERIFY(!KeyTapFlagsMonitor::factory(nullptr)([](quint64) {}));
    }

    void applicationKeysReportModifiers()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QList<quint64> seen;
        auto monitor = ApplicationFlagsMonitor::factory()([&](quint64 flags) { seen << flags; });
        QVERIFY(monitor);

        // As X11 reports them: a modifier key's own event carries the modifiers from before it.
        const auto send = [&](QEvent::Type type, int key, Qt::KeyboardModifiers modifiers) {
            QKeyEvent event(type, key, modifiers);
            QApplication::sendEvent(&window, &event);
        };
        send(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        send(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);
        send(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        send(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        send(QEvent::KeyPress, Qt::Key_Meta, Qt::ControlModifier | Qt::AltModifier);
        send(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        // The monitor adds a pressed modifier to the event's mask and takes a released one out:
        // Control pressed with no modifiers gives control, and Control released with all three
        // held leaves option and command. The letter A changes nothing, so six events give four
        // entries.
        QCOMPARE(seen, QList<quint64>({control, control | option, control | option | command, option | command}));

        // Gone: the keys still reach the window, nothing is reported.
        monitor.reset();
        // A monitor still listening would report command here as a fifth entry.
        send(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier | Qt::MetaModifier);
        QCOMPARE(seen.size(), 4);
    }
};

// The window needs a QApplication, which a guiless main would not create.
QTEST_MAIN(FlagsMonitorTests)
#include "FlagsMonitorTests.moc"
