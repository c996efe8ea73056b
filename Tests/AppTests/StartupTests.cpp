// SPDX-License-Identifier: Apache-2.0

// The real executable started on a machine it cannot run on.
#include <QProcess>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(std::optional<QString>)

class StartupTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noDisplayIsOneLineAndAStatusOfOurOwn_data()
    {
        QTest::addColumn<std::optional<QString>>("display");
        QTest::addColumn<QString>("line");
        QTest::newRow("unset") << std::optional<QString>() << "Zorvik needs an X11 display: DISPLAY is unset";
        QTest::newRow("empty") << std::optional<QString>("") << "Zorvik needs an X11 display: DISPLAY is empty";
        QTest::newRow("nobody there") << std::optional<QString>(":4242")
                                      << "Zorvik needs an X11 display: none answers at DISPLAY=:4242";
    }

    void noDisplayIsOneLineAndAStatusOfOurOwn()
    {
        QFETCH(std::optional<QString>, display);
        QFETCH(QString, line);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display)
            env.insert(QStringLiteral("DISPLAY"), *display);
        else
            env.remove(QStringLiteral("DISPLAY"));
        QProcess zorvik;
        zorvik.setProcessEnvironment(env);
        zorvik.start(QStringLiteral(ZORVIK_EXECUTABLE), {});
        QVERIFY(zorvik.waitForFinished(60000));
        QCOMPARE(zorvik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zorvik.exitCode(), 2);
        QCOMPARE(QString::fromLocal8Bit(zorvik.readAllStandardError()), line + QLatin1Char('\n'));
    }
};

QTEST_GUILESS_MAIN(StartupTests)
#include "StartupTests.moc"
