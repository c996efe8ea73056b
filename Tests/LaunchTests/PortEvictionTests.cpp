// SPDX-License-Identifier: Apache-2.0

#include "Support/Launch/FakePortLister.h"
#include "Support/Launch/ListenerProcess.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"
#include "ZorvikLaunch/LsofPortLister.h"
#include "ZorvikLaunch/PortEviction.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace std::chrono_literals;
using Answer = PortListeners::Answer;
using Outcome = PortEviction::Outcome;
using Role = ListenerProcess::Role;

namespace {

// The tests compare whole log lines, so this text has to match the logged one character for
// character.
QString evictingLine(qint32 pid, int port)
{
    return QStringLiteral("[ZorvikApp] evicting orphaned brain: SIGTERM pid %1 on port %2").arg(pid).arg(port);
}

QString escalationLine(qint32 pid)
{
    return QStringLiteral("[ZorvikApp] pid %1 ignored SIGTERM — escalating to SIGKILL").arg(pid);
}

} // namespace

// Real listener processes receive the signals, while the clock is moved by hand so that grace
// periods pass without real waiting. Listings come from lsof where the port itself matters, and
// from a scripted lister where the test needs an answer that lsof could not be made to give on
// demand.
class PortEvictionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips every test in the class, including those that use only the scripted
        // lister.
        if (!QFile::exists(PortListeners::lsofPath()))
            QSKIP("lsof is not installed");
    }

    void judgesOnlyThisUsersBrains_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("sameUser");
        QTest::addColumn<bool>("evicted");
        // Splitting at each blank gives one argument per word, so "-W ignore" arrives as a flag
        // and a separate value.
        const auto args = [](const char* line) { return QString::fromLatin1(line).split(QLatin1Char(' ')); };
        QTest::newRow("the brain") << args("/usr/bin/python3 -m app.bridge_server") << true << true;
        // -W and -X take the next argument as their value, so the judge has to step over "ignore"
        // and "dev" to reach -m.
        QTest::newRow("with interpreter flags")
            << args("python3 -u -W ignore -X dev -m app.bridge_server") << true << true;
        // In a cluster, B and u take no value and the closing m takes the next argument as the
        // module.
        QTest::newRow("clustered flags") << args("python3 -Bum app.bridge_server") << true << true;
        QTest::newRow("joined module") << args("python3 -mapp.bridge_server --port 1") << true << true;
        QTest::newRow("another user's brain") << args("python3 -m app.bridge_server") << false << false;
        QTest::newRow("another module") << args("python3 -m http.server 8765") << true << false;
        // The module name has to match as a whole; a prefix match would kill an unrelated server.
        QTest::newRow("a module of the same prefix") << args("python3 -m app.bridge_server_old") << true << false;
        // The script name ends the interpreter's own options, so the later -m is merely an
        // argument to serve.py. The same holds after -c in the next row.
        QTest::newRow("the words after a script") << args("python3 serve.py -m app.bridge_server") << true << false;
        QTest::newRow("the words after -c") << args("python3 -c pass -m app.bridge_server") << true << false;
        // Here -W swallows "-m" as its value, which leaves app.bridge_server as the name of a
        // script, not a module.
        QTest::newRow("a value that looks like the flag") << args("python3 -W -m app.bridge_server") << true << false;
        // The flag has no module after it, so the judge may not read past the end of the list.
        QTest::newRow("-m at the very end") << args("python3 -m") << true << false;
        QTest::newRow("no command line (zombie)") << QStringList() << true << false;
    }

    void judgesOnlyThisUsersBrains()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, sameUser);
        QFETCH(bool, evicted);
        ProcessInfo process;
        process.arguments = arguments;
        process.realUid = 1000;
        // The first pass varies only the effective user and the second only the real one. Both
        // have to be 1000 for an eviction, so a process that runs with another user's rights, such
        // as 1000 real and 0 effective, is spared.
        process.effectiveUid = sameUser ? 1000 : 0;
        QCOMPARE(PortEviction::judge(process, 1000) == PortEviction::Verdict::evict, evicted);
        process.effectiveUid = 1000;
        process.realUid = sameUser ? 1000 : 1001;
        QCOMPARE(PortEviction::judge(process, 1000) == PortEviction::Verdict::evict, evicted);
    }

    void quietWhenNobodyElseListens_data()
    {
        QTest::addColumn<QList<qint32>>("listed");
        QTest::newRow("nobody") << QList<qint32> {};
        // The application may hold the port itself; its own pid is passed over without a signal or
        // a log line.
        QTest::newRow("only the application itself") << QList<qint32> {qint32(::getpid())};
    }

    void quietWhenNobodyElseListens()
    {
        QFETCH(QList<qint32>, listed);
        auto lister = std::make_shared<FakePortLister>(QList {Answer::listing(listed)});
        Log::Capture log;
        ManualClock clock;
        // The temporary PortEviction lives until the end of this full expression, so it outlasts
        // the wait. Storing the task and awaiting it in a later statement would leave the task
        // with a destroyed object.
        const Outcome outcome = QCoro::waitFor(PortEviction(lister, clock).evict(8765, 2.0));
        QCOMPARE(outcome, (Outcome {true, std::nullopt}));
        // One question is enough: nothing was signalled, so there is no second look at the port.
        QCOMPARE(lister->asked(), QList<int> {8765});
        QCOMPARE(log.lines(), QStringList());
    }

    void aBlindListingClaimsNothing()
    {
        auto lister = std::make_shared<FakePortLister>(QList {Answer::unknown(QStringLiteral("no tool"))});
        Log::Capture log;
        ManualClock clock;
        const Outcome outcome = QCoro::waitFor(PortEviction(lister, clock).evict(8765, 2.0));
        // False without a problem text means that the port is not known to be free, yet there is
        // no program to name to the user.
        QCOMPARE(outcome, (Outcome {false, std::nullopt}));
        QCOMPARE(log.lines(),
            QStringList {QStringLiteral("[ZorvikApp] cannot see who holds port 8765 — not claiming it is free")});
    }

    void anOrphanedBrainThatObeysIsEvicted()
    {
        ListenerProcess brain(Role::brain);
        QVERIFY(brain.start());
        Log::Capture log;
        ManualClock clock;
        PortEviction eviction(std::make_shared<LsofPortLister>(), clock);
        // The task is started but not awaited, because it will wait on the manual clock and only
        // this test can move that.
        auto task = eviction.evict(brain.port(), 2.0);
        QTRY_VERIFY(log.contains(evictingLine(brain.pid(), brain.port())));
        // The process ends in real time, not clock time. Moving the clock before it is gone could
        // let the next check find it still alive.
        QTRY_VERIFY(!brain.isRunning());
        // One short step suffices once the process has exited; the rest of the 2 second grace is
        // not waited out.
        clock.advance(100ms);
        QTRY_VERIFY(task.isReady());
        QCOMPARE(QCoro::waitFor(task), (Outcome {true, std::nullopt}));
        QCOMPARE(log.lines(), QStringList {evictingLine(brain.pid(), brain.port())});
    }

    void anOrphanedBrainThatIgnoresTerminateIsKilledAfterTheGrace()
    {
        ListenerProcess brain(Role::brain, {.ignoresTerminate = true});
        QVERIFY(brain.start());
        Log::Capture log;
        ManualClock clock;
        PortEviction eviction(std::make_shared<LsofPortLister>(), clock);
        auto task = eviction.evict(brain.port(), 2.0);
        QTRY_VERIFY(log.contains(evictingLine(brain.pid(), brain.port())));

        // 1900 ms is still inside the grace of 2.0 seconds, so nothing may be escalated yet; the
        // further 100 ms below reach exactly 2000 ms.
        clock.advance(1900ms);
        QVERIFY(brain.isRunning());
        QVERIFY(!log.contains(escalationLine(brain.pid())));
        clock.advance(100ms);
        // Checked without a retry, so the escalation has to be logged by the time advance()
        // returns.
        QVERIFY(log.contains(escalationLine(brain.pid())));
        QTRY_VERIFY(!brain.isRunning());
        // The death of the process does not finish the task: it still waits on the clock before it
        // looks at the port again, and the next 200 ms let it do so.
        QVERIFY(!task.isReady());
        clock.advance(200ms);
        QTRY_VERIFY(task.isReady());
        QCOMPARE(QCoro::waitFor(task), (Outcome {true, std::nullopt}));
        QCOMPARE(log.lines(), (QStringList {evictingLine(brain.pid(), brain.port()), escalationLine(brain.pid())}));
    }

    void noGraceKillsAtOnce()
    {
        ListenerProcess brain(Role::brain, {.ignoresTerminate = true});
        QVERIFY(brain.start());
        Log::Capture log;
        ManualClock clock;
        PortEviction eviction(std::make_shared<LsofPortLister>(), clock);
        // With a grace of 0 the escalation has to come before the clock is moved at all. The
        // listener ignores SIGTERM, so its exit below shows that SIGKILL was really sent.
        auto task = eviction.evict(brain.port(), 0);
        QTRY_VERIFY(log.contains(escalationLine(brain.pid())));
        QTRY_VERIFY(!brain.isRunning());
        clock.advance(200ms);
        QCOMPARE(QCoro::waitFor(task), (Outcome {true, std::nullopt}));
    }

    void anotherProgramIsReportedAndLeftAlone()
    {
        ListenerProcess other(Role::otherProgram);
        QVERIFY(other.start());
        Log::Capture log;
        ManualClock clock;
        PortEviction eviction(std::make_shared<LsofPortLister>(), clock);
        const Outcome expected {false, PortEviction::holderSentence(other.port())};
        // This can be awaited directly although nobody moves the clock: with no signal sent there
        // is no grace to wait for.
        QCOMPARE(QCoro::waitFor(eviction.evict(other.port(), 2.0)), expected);
        // The wording is spelled out once here, since the other tests compare against
        // holderSentence() itself and would not notice a change.
        QCOMPARE(expected.problem.value(),
            QStringLiteral("Another program is using Zorvik's port %1. Quit it, then choose Retry.").arg(other.port()));
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 1);
        // Only the start and the end of the line are compared; between them stands the program's
        // long command line.
        QVERIFY2(lines.first().startsWith(
                     QStringLiteral("[ZorvikApp] port %1 is held by pid %2 (/usr/bin/python3 -c import os, signal")
                         .arg(other.port())
                         .arg(other.pid())),
            qPrintable(lines.first()));
        QVERIFY(
            lines.first().endsWith(QStringLiteral("), which is not a Zorvik brain of this user — leaving it alone")));
        QVERIFY2(!lines.first().contains(QLatin1Char('\n')), "the command line's line breaks are escaped");

        // Left running: a second look finds it again, still listening.
        QCOMPARE(QCoro::waitFor(eviction.evict(other.port(), 2.0)), expected);
        QVERIFY(other.isRunning());
    }

    // A look at who holds the port signals nobody and names only a program that is not a brain of ours.
    void aLookAtTheHolderSignalsNobody_data()
    {
        QTest::addColumn<bool>("brain");
        QTest::newRow("another program") << false;
        QTest::newRow("an orphaned brain") << true;
    }

    void aLookAtTheHolderSignalsNobody()
    {
        QFETCH(bool, brain);
        ListenerProcess holder(brain ? Role::brain : Role::otherProgram);
        QVERIFY(holder.start());
        const PortEviction eviction(std::make_shared<LsofPortLister>());
        const std::optional<QString> problem = QCoro::waitFor(eviction.holderProblem(holder.port()));
        // A brain yields no problem because evict() could remove it; only a holder that would be
        // left alone is worth telling the user about.
        QCOMPARE(problem, brain ? std::nullopt : std::optional(PortEviction::holderSentence(holder.port())));
        QVERIFY(holder.isRunning());
        // A signal takes a moment to act, so the holder gets 100 ms in which to die. The wait has
        // to time out, which returns false.
        QVERIFY(!holder.process().waitForFinished(100));
    }

    // Both kinds at once (as a listing of two sockets would show them): the brain goes, the other stays.
    void onlyTheBrainOfAMixedListingIsSignalled()
    {
        ListenerProcess brain(Role::brain);
        ListenerProcess other(Role::otherProgram);
        QVERIFY(brain.start());
        QVERIFY(other.start());
        // The first answer is what evict() acts on, the second what it finds afterwards. The other
        // program comes first in the list, so meeting it may not stop the search before the brain
        // is reached.
        auto lister = std::make_shared<FakePortLister>(
            QList {Answer::listing({other.pid(), brain.pid()}), Answer::listing({other.pid()})});
        Log::Capture log;
        ManualClock clock;
        const PortEviction eviction(lister, clock); // outlives the task, which reads it at every step
        auto task = eviction.evict(8765, 2.0);
        QTRY_VERIFY(!brain.isRunning());
        clock.advance(100ms);
        // Evicting the brain did not free the port, so the outcome names the program that remains.
        // The number 8765 is only what the fake is asked about; the two processes listen on ports
        // of their own.
        QCOMPARE(QCoro::waitFor(task), (Outcome {false, PortEviction::holderSentence(8765)}));
        QVERIFY(other.isRunning());
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp] evicting")),
            QStringList {evictingLine(brain.pid(), 8765)});
    }

    void aBlindRecheckClaimsNothing()
    {
        ListenerProcess brain(Role::brain);
        QVERIFY(brain.start());
        // The listing works before the signal and fails after it, so the brain is gone but nothing
        // shows whether the port is free.
        auto lister = std::make_shared<FakePortLister>(
            QList {Answer::listing({brain.pid()}), Answer::unknown(QStringLiteral("gone"))});
        Log::Capture log;
        ManualClock clock;
        const PortEviction eviction(lister, clock); // outlives the task, which reads it at every step
        auto task = eviction.evict(8765, 2.0);
        QTRY_VERIFY(!brain.isRunning());
        clock.advance(100ms);
        // The successful kill alone does not count as a free port, and with no holder seen there
        // is no sentence for the user.
        QCOMPARE(QCoro::waitFor(task), (Outcome {false, std::nullopt}));
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp] killed the squatters on port 8765 but cannot re-check it")));
    }

    // What cannot be inspected is never signalled: a missing or unreadable process entry, or a listing that
    // names no process at all (0 and negative numbers would signal whole process groups).
    void whatCannotBeInspectedIsLeftAlone_data()
    {
        QTest::addColumn<QString>("entry"); // what the fake process table holds for the listener
        QTest::addColumn<QString>("reason");
        // A null string stands for no folder at all, while "empty" makes a folder with nothing in
        // it.
        QTest::newRow("no entry") << QString() << QStringLiteral("no process table entry under ");
        QTest::newRow("entry without files") << QStringLiteral("empty") << QStringLiteral("/stat: ");
        QTest::newRow("garbled stat") << QStringLiteral("garbled") << QStringLiteral("/stat: unexpected contents");
        // The text after "/stat: " is left open in this row and in the one without files, because
        // it comes from the system.
        QTest::newRow("stat is a folder") << QStringLiteral("folder") << QStringLiteral("/stat: ");
    }

    void whatCannotBeInspectedIsLeftAlone()
    {
        QFETCH(QString, entry);
        QFETCH(QString, reason);
        ListenerProcess brain(Role::brain);
        QVERIFY(brain.start());
        // The process table is fake but the pid belongs to a real, running brain, so a wrongly
        // sent signal would show as its death.
        QTemporaryDir proc;
        const QString folder = proc.filePath(QString::number(brain.pid()));
        // isNull() and not isEmpty(), since the null value is what marks the row without a folder.
        if (!entry.isNull())
            QVERIFY(QDir().mkpath(folder));
        if (entry == QLatin1String("garbled")) {
            QFile stat(folder + QStringLiteral("/stat"));
            QVERIFY(stat.open(QIODevice::WriteOnly));
            // The fields of stat are counted from the last ")", so text without one cannot be
            // parsed.
            stat.write("no parenthesis here");
        } else if (entry == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/stat")));
        }
        auto lister = std::make_shared<FakePortLister>(QList {Answer::listing({brain.pid(), 0, -1})});
        Log::Capture log;
        ManualClock clock;
        const Outcome outcome = QCoro::waitFor(PortEviction(lister, clock, proc.path()).evict(8765, 2.0));
        // A holder that cannot be inspected is reported to the user like another program, even
        // though this one is in truth a brain.
        QCOMPARE(outcome, (Outcome {false, PortEviction::holderSentence(8765)}));
        QVERIFY(brain.isRunning());
        const QStringList lines = log.lines();
        // One line for each listed number, in the order of the listing.
        QCOMPARE(lines.size(), 3);
        const QString prefix = QStringLiteral("[ZorvikApp] cannot inspect pid %1 on port 8765 (").arg(brain.pid());
        QVERIFY2(lines.at(0).startsWith(prefix) && lines.at(0).contains(reason)
                && lines.at(0).endsWith(QStringLiteral(") — leaving it alone")),
            qPrintable(lines.at(0)));
        QCOMPARE(lines.at(1),
            QStringLiteral("[ZorvikApp] cannot inspect pid 0 on port 8765 (0 is not a process id) — leaving it alone"));
        QCOMPARE(lines.at(2),
            QStringLiteral(
                "[ZorvikApp] cannot inspect pid -1 on port 8765 (-1 is not a process id) — leaving it alone"));
    }

    void aListenerThatAlreadyExitedIsSkipped()
    {
        ListenerProcess brain(Role::brain);
        QVERIFY(brain.start());
        const qint32 pid = brain.pid();
        brain.process().kill();
        // Waiting also reaps the child; until then it would linger in the process table as a
        // zombie with an empty command line.
        QVERIFY(brain.process().waitForFinished(5000));
        auto lister = std::make_shared<FakePortLister>(QList {Answer::listing({pid})});
        Log::Capture log;
        ManualClock clock;
        // Unlike the "no entry" row above, where the process lives but its entry is missing, this
        // process is really gone. That counts as a free port and leaves no trace in the log.
        QCOMPARE(QCoro::waitFor(PortEviction(lister, clock).evict(8765, 2.0)), (Outcome {true, std::nullopt}));
        QCOMPARE(log.lines(), QStringList());
    }
};

// The child processes, the retries and the tasks need an event loop, so a core application is
// created, but no GUI.
QTEST_GUILESS_MAIN(PortEvictionTests)
#include "PortEvictionTests.moc"
