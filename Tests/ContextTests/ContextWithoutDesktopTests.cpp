// SPDX-License-Identifier: Apache-2.0

// The desktop perceiver and the activation watch with no X server and no accessibility bus: every read
// answers at once with nothing, and the engine still builds its snapshot.
#include "ZorvikContext/ContextEngine.h"
#include "ZorvikContext/linux/SystemPerceiver.h"
#include "ZorvikContext/linux/X11AppActivations.h"

#include <QElapsedTimer>
#include <QTest>

namespace {

// A display nobody serves.
const QByteArray nowhere = QByteArrayLiteral(":9183");

} // namespace

class ContextWithoutDesktopTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // libatspi finds its bus through these; none of them leads anywhere here.
        qputenv("DISPLAY", nowhere);
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zorvik-bus");
        qunsetenv("AT_SPI_BUS_ADDRESS");
    }

    void everyReadAnswersNothingAtOnce()
    {
        QElapsedTimer timer;
        timer.start();
        auto accessibility = AtspiSession::start();
        QVERIFY(!accessibility->isAvailable());
        SystemPerceiver perceiver(accessibility, nowhere);
        QCOMPARE(perceiver.permissions(), (PermissionStatus {false, false}));
        QVERIFY(!perceiver.frontApp());
        QVERIFY(!perceiver.window(1));
        QVERIFY(!perceiver.focus());
        QVERIFY(!perceiver.selection());
        QCOMPARE(perceiver.clipboard(true), (ClipboardInfo {false, std::nullopt}));

        // Without any accessibility session at all, too.
        SystemPerceiver bare(nullptr, nowhere);
        QCOMPARE(bare.permissions(), (PermissionStatus {false, false}));
        QVERIFY(!bare.focus());

        QStringList lines;
        ContextEngine engine(std::make_unique<SystemPerceiver>(accessibility, nowhere), 5,
            [&](const QString& line) { lines.append(line); });
        const ContextSnapshot snapshot = engine.getContext(true);
        QVERIFY(!snapshot.frontApp && !snapshot.window && !snapshot.focus && !snapshot.selection);
        QCOMPARE(snapshot.clipboard, (ClipboardInfo {false, std::nullopt}));
        QVERIFY(!snapshot.screenshotAvailable);
        QCOMPARE(
            lines, QStringList {QStringLiteral("perceived: app=nil focus=nil(editable=false) ax=false screen=false")});
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    void activationsAreNeverAnnounced()
    {
        X11AppActivations activations(nowhere);
        int announced = 0;
        const auto registration = activations.add([&] { ++announced; });
        QCoreApplication::processEvents();
        activations.remove(registration);
        QCOMPARE(announced, 0);
    }
};

QTEST_GUILESS_MAIN(ContextWithoutDesktopTests)
#include "ContextWithoutDesktopTests.moc"
