// SPDX-License-Identifier: Apache-2.0

// The accessibility switch of the desktop, watched on the session bus of the headless session.
#include "ZorvikAudio/shortcuts/linux/AtspiStatusWatch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

// Waits for the reply, so the property is set on return. QVERIFY2 leaves only this helper: the
// test is marked as failed, but its next lines still run.
void setStatus(const QString& property, bool value)
{
    auto call
        = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set");
    // Set expects a variant as its value; without the QDBusVariant wrapper a plain boolean would
    // be sent.
    call << QStringLiteral("org.a11y.Status") << property << QVariant::fromValue(QDBusVariant(value));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

} // namespace

class AtspiStatusWatchSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after a failed test too, so the session is left with accessibility on.
    void cleanup() { setStatus("IsEnabled", true); }

    void reportsEachChangeOfTheSwitch()
    {
        // Declared before the watch, whose handler refers to it, so it is destroyed later.
        std::atomic<int> changes = 0;
        AtspiStatusWatch watch;
        watch.start([&] {
            // On a wrong thread QVERIFY returns from the lambda, so the change is not counted
            // either.
            QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
            ++changes;
        });
        // Let the subscription reach the bus before anything changes.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));

        setStatus("IsEnabled", false);
        QTRY_COMPARE(changes.load(), 1);
        // Another property of the same interface: its two changes must not count, so the total
        // below is 2 and not 4.
        setStatus("ScreenReaderEnabled", true);
        setStatus("ScreenReaderEnabled", false);
        setStatus("IsEnabled", true);
        QTRY_COMPARE(changes.load(), 2);

        // Stopped: no more calls, while a new watch still hears the next change.
        watch.stop();
        std::atomic<int> later = 0;
        AtspiStatusWatch second;
        second.start([&] { ++later; });
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId"));
        setStatus("IsEnabled", false);
        // The new watch hearing the change shows that the signal went out, which gives meaning to
        // the stopped watch's unchanged count.
        QTRY_COMPARE(later.load(), 1);
        QCOMPARE(changes.load(), 2);
    }
};

QTEST_GUILESS_MAIN(AtspiStatusWatchSessionTests)
#include "AtspiStatusWatchSessionTests.moc"
