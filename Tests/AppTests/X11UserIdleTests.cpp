// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/linux/X11UserIdle.h"

#include <QProcess>
#include <QTest>

// Runs against the live X display: xdotool must be installed, and stray mouse or keyboard input
// during the wait would spoil the first reading.
class X11UserIdleTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void inputResetsTheIdleTime();
};

void X11UserIdleTests::inputResetsTheIdleTime()
{
    X11UserIdle idle;
    // Longer than the 1.0 s demanded below, so the check can pass even if the last input came just
    // before the test began.
    QTest::qWait(1200);
    const std::optional<double> before = idle.secondsSinceLastInput();
    QVERIFY(before);
    QVERIFY(*before >= 1.0);

    // A synthetic pointer movement counts as input, as any real one does.
    QCOMPARE(
        QProcess::execute(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove_relative"), QStringLiteral("--"), QStringLiteral("5"), QStringLiteral("5")}),
        0);
    const std::optional<double> after = idle.secondsSinceLastInput();
    QVERIFY(after);
    QVERIFY2(*after < *before, qPrintable(QStringLiteral("%1 then %2").arg(*before).arg(*after)));
}

QTEST_GUILESS_MAIN(X11UserIdleTests)
#include "X11UserIdleTests.moc"
