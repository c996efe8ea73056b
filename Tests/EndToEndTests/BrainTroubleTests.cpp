// The `zorvik` executable of this build with a brain that cannot start: the app gives up after a few tries,
// its tray icon turns to the error colour, and it keeps running without starting the brain again and again.
#include "Support/EndToEnd/ZorvikUser.h"

#include <QTest>

namespace {

// The tray icon's colour while the brain is down.
const QColor errorTint = QColor::fromRgbF(1.0f, 0.353f, 0.373f);

} // namespace

class BrainTroubleTests : public QObject {
    Q_OBJECT

    ZorvikUser user;

private Q_SLOTS:
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "zorvik's output:\n" << user.log();
    }

    void aBrainThatCannotStartIsGivenUp()
    {
        ZorvikUser::Options options;
        options.scenario[QStringLiteral("exit_at_start")] = 3;
        options.waitForBrain = false;
        QVERIFY(user.start(options));
        // The tray shows it: the icon turns to the error colour.
        QVERIFY(
            ZorvikUser::waitUntil([] { return ZorvikUser::trayIconShare(errorTint) > 0.1; }, ZorvikUser::startWait));
        const int launches = user.brainLaunches();
        QVERIFY2(launches >= 2, qPrintable(QString::number(launches)));
        // Given up: while the user does nothing, no brain is started again and the app stays up.
        QTest::qWait(8000);
        QCOMPARE(user.brainLaunches(), launches);
        QVERIFY(user.isRunning());
        QVERIFY(user.requests(QStringLiteral("GET"), QStringLiteral("/agent-events")).isEmpty());
        QVERIFY(ZorvikUser::trayIconShare(errorTint) > 0.1);
    }
};

QTEST_GUILESS_MAIN(BrainTroubleTests)
#include "BrainTroubleTests.moc"
