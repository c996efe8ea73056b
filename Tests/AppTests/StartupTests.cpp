// SPDX-License-Identifier: Apache-2.0

// The real executable started on a machine it cannot run on, and asked only for its help or version.
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <optional>

// Launches the built executable as a child process and judges it from outside, by exit status,
// exit code and what it prints. Each test takes its rows from the _data slot of the same name and
// passes them to run, which prepares the environment, starts the process and waits for its end;
// only then are the two output streams read. The metatype declaration lets an optional display,
// where no value means unset, travel through a test table.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Runs the executable to its end with `arguments`, DISPLAY set to `display` (unset without one) and no other
// way to a desktop.
bool run(QProcess& zorvik, const QStringList& arguments, const std::optional<QString>& display)
{
    // The rest of the environment is inherited. The two variables removed next could let the
    // program find a desktop without DISPLAY, and the rows would then depend on the machine that
    // runs them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (display)
        env.insert(QStringLiteral("DISPLAY"), *display);
    else
        env.remove(QStringLiteral("DISPLAY"));
    zorvik.setProcessEnvironment(env);
    zorvik.start(QStringLiteral(ZORVIK_EXECUTABLE), arguments);
    // False when the process has not ended within 60 s, so a program that opens a desktop session
    // and stays fails the test instead of blocking it.
    return zorvik.waitForFinished(60000);
}

} // namespace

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

        QProcess zorvik;
        QVERIFY(run(zorvik, {}, display));
        // The exit code means something only after a normal exit, so a crash has to be ruled out
        // first.
        QCOMPARE(zorvik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zorvik.exitCode(), 2);
        // The whole stream is compared, so one extra warning line from the toolkit fails the row.
        QCOMPARE(QString::fromLocal8Bit(zorvik.readAllStandardError()), line + QLatin1Char('\n'));
    }

    void helpAndVersionNeedNoDesktop_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<std::optional<QString>>("display");
        QTest::addColumn<QString>("pattern");
        // Both patterns are anchored at each end, so text before or after the expected output
        // fails too. The help pattern leaves the wording free but wants the usage line first and a
        // line for -h somewhere below it.
        const QString help = QStringLiteral(R"(^Usage: zorvik \[--help \| --version\]\n(.*\n)*  -h, --help .*\n(.*\n)*$)");
        const QString version = QStringLiteral(R"(^Zorvik \d+\.\d+\.\d+ \(\d+\)\n$)");
        QTest::newRow("--help, no display") << QStringList {"--help"} << std::optional<QString>() << help;
        QTest::newRow("-h, nobody at the display") << QStringList {"-h"} << std::optional<QString>(":4242") << help;
        QTest::newRow("--version, no display") << QStringList {"--version"} << std::optional<QString>() << version;
        QTest::newRow("--version, nobody at the display")
            << QStringList {"--version"} << std::optional<QString>(":4242") << version;
        QTest::newRow("--version after another word")
            << QStringList {"-q", "--version"} << std::optional<QString>() << version;
    }

    // Printed on standard output with status 0 and nothing else, before any desktop is looked for.
    void helpAndVersionNeedNoDesktop()
    {
        QFETCH(QStringList, arguments);
        QFETCH(std::optional<QString>, display);
        QFETCH(QString, pattern);

        QProcess zorvik;
        QVERIFY(run(zorvik, arguments, display));
        QCOMPARE(zorvik.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zorvik.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(zorvik.readAllStandardOutput());
        QVERIFY2(QRegularExpression(pattern).match(out).hasMatch(), qPrintable(out));
        QCOMPARE(QString::fromLocal8Bit(zorvik.readAllStandardError()), QString());
    }
};

QTEST_GUILESS_MAIN(StartupTests)
#include "StartupTests.moc"
