// SPDX-License-Identifier: Apache-2.0

#include "Support/Launch/ListenerProcess.h"
#include "ZorvikLaunch/LsofPortLister.h"
#include "ZorvikLaunch/PortListeners.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Answer = PortListeners::Answer;

// Parsing is tested on fixed bytes; running the tool is tested with the real lsof and with small
// shell scripts that stand in for it.
class PortListenersTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QList<qint32>>("pids");
        QTest::newRow("two lines") << QByteArray("123\n456\n") << QList<qint32> {123, 456};
        QTest::newRow("empty") << QByteArray() << QList<qint32> {};
        QTest::newRow("blanks and tabs around") << QByteArray(" \t789 \t\n") << QList<qint32> {789};
        // A line counts as a whole or not at all: "12a" is dropped and not read as 12.
        QTest::newRow("letters and empty lines skipped") << QByteArray("p123\n\n\n42\n12a\n") << QList<qint32> {42};
        QTest::newRow("carriage returns and no final break") << QByteArray("7\r\n8") << QList<qint32> {7, 8};
        // Negative numbers pass the parser; it is the eviction that refuses to treat them as
        // process ids.
        QTest::newRow("signs") << QByteArray("+5\n-6\n+\n") << QList<qint32> {5, -6};
        // The second and fourth numbers lie one beyond the range of qint32 and are dropped, not
        // wrapped round or clamped.
        QTest::newRow("32-bit limits") << QByteArray("2147483647\n2147483648\n-2147483648\n-2147483649\n")
                                       << QList<qint32> {2147483647, -2147483648};
        QTest::newRow("invalid UTF-8 is replaced, not fatal") << QByteArray("\xff\xfe\n31\n") << QList<qint32> {31};
        QTest::newRow("non-ASCII digits are not digits") << QByteArray("\xd9\xa1\xd9\xa2\n") << QList<qint32> {};
    }

    void parse()
    {
        QFETCH(QByteArray, output);
        QFETCH(QList<qint32>, pids);
        QCOMPARE(PortListeners::parse(output), pids);
    }

    void listsARealListener()
    {
        if (!QFile::exists(PortListeners::lsofPath()))
            QSKIP("lsof is not installed");
        ListenerProcess listener(ListenerProcess::Role::otherProgram);
        QVERIFY(listener.start());
        QCOMPARE(LsofPortLister().listeners(listener.port()), Answer::listing({listener.pid()}));

        listener.process().kill();
        QVERIFY(listener.process().waitForFinished(5000));
        // lsof finding nobody exits with a failure status and prints nothing, which has to read as
        // an empty listing and not as unknown.
        QCOMPARE(PortListeners::on(listener.port(), PortListeners::lsofPath()), Answer::listing({}));
    }

    void aMissingToolIsUnknown()
    {
        const QString tool = QStringLiteral("/nonexistent/lsof");
        const Answer answer = PortListeners::on(8765, tool);
        QCOMPARE(answer.kind, Answer::Kind::unknown);
        QVERIFY2(answer.reason.startsWith(tool + QStringLiteral(" would not run: ")), qPrintable(answer.reason));
        // The fixed text " would not run: " is 16 characters long, so this demands that an actual
        // cause follows it.
        QVERIFY(answer.reason.size() > tool.size() + 16);
    }

    // A tool that stalls (as lsof can on an unreachable network mount) is abandoned, not waited for forever.
    void aStalledToolIsAbandoned()
    {
        QTemporaryDir dir;
        const QString tool = dir.filePath(QStringLiteral("lsof"));
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script prints a pid before it stalls, to show that partial output is not taken for a
        // listing. With exec the sleep replaces the shell, so ending the tool leaves no sleeping
        // child behind.
        script.write("#!/bin/sh\necho 123\nexec sleep 30\n");
        // Closing flushes the script to disk, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(PortListeners::on(8765, tool, std::chrono::milliseconds(300)),
            Answer::unknown(tool + QStringLiteral(" did not finish within 300 ms")));
    }

    // The tool's path and arguments go straight to exec: blanks and shell characters in the path do nothing.
    void runsTheToolWithoutAShell()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("tools $(touch pwned); `touch pwned2` 'q'"));
        QVERIFY(QDir().mkpath(folder));
        const QString tool = folder + QStringLiteral("/lsof");
        const QString argsFile = dir.filePath(QStringLiteral("args"));
        QFile script(tool);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script records its arguments one per line, writes to stderr and exits with 1. The
        // two pids still have to be accepted, so neither the noise nor the status spoils a
        // listing, and the blank before 22 is trimmed.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ZORVIK_TEST_ARGS\"\necho oops >&2\nprintf '11\\n 22\\n'\n"
                     "exit 1\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The script inherits this variable, which keeps the path of the record out of the
        // arguments under test.
        qputenv("ZORVIK_TEST_ARGS", argsFile.toLocal8Bit());

        QCOMPARE(PortListeners::on(18765, tool), Answer::listing({11, 22}));
        QFile recorded(argsFile);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        // The exact arguments and their order are fixed here; -t makes lsof print bare pids, the
        // format that parse() expects.
        QCOMPARE(recorded.readAll(), QByteArray("-t\n-nP\n-iTCP:18765\n-sTCP:LISTEN\n"));
        // A shell would have run the touch commands in its working directory, so the files are
        // looked for there as well as in the temporary folder.
        QVERIFY(!QFile::exists(QStringLiteral("pwned")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("pwned"))));
        QVERIFY(!QFile::exists(QStringLiteral("pwned2")));
    }
};

QTEST_GUILESS_MAIN(PortListenersTests)
#include "PortListenersTests.moc"
