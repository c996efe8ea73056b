// SPDX-License-Identifier: Apache-2.0

#include "Support/Launch/FakePortLister.h"
#include "Support/Launch/ListenerProcess.h"
#include "ZorvikLaunch/LsofPortLister.h"
#include "ZorvikLaunch/PortOwnership.h"
#include "ZorvikLaunch/linux/ProcFs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using Answer = PortListeners::Answer;
using Owner = PortOwnership::Owner;

namespace {

// Creates the parent folders first; if that fails, opening the file fails too and the result is
// false. The file is closed on return, so the bytes are on disk before a reader looks for them.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// ProcFs is checked against this very process and against hand-written process folders.
// PortOwnership is checked first on an invented family tree and then on real processes and ports.
class ProcessTableTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsItsOwnProcess()
    {
        const ProcFs procFs;
        const ProcFs::Reading reading = procFs.read(qint32(::getpid()));
        QCOMPARE(reading.status, ProcFs::Reading::Status::read);
        const ProcessInfo& self = reading.info.value();
        QCOMPARE(self.pid, qint32(::getpid()));
        QCOMPARE(self.parentPid, qint32(::getppid()));
        // The system calls give the expected values independently of the files that ProcFs parses.
        QCOMPARE(self.realUid, ::getuid());
        QCOMPARE(self.effectiveUid, ::geteuid());
        QVERIFY(self.startTime > 0);
        QCOMPARE(self.arguments, QCoreApplication::arguments());
        QCOMPARE(procFs.parentOf(self.pid), std::optional<qint32>(qint32(::getppid())));
    }

    void readsAnOddCommandName()
    {
        QTemporaryDir proc;
        // The command name may hold blanks and parentheses; the fields count from the last ")".
        QVERIFY(writeFile(proc.filePath(QStringLiteral("42/stat")),
            "42 (a) (b c) S 7 42 42 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 1000 100\n"));
        // The Uid line lists the real, effective, saved and file system ids in that order; 1000
        // and 1001 differ so that a mix-up of the first two would show.
        QVERIFY(writeFile(proc.filePath(QStringLiteral("42/status")),
            "Name:\ta) (b c\nUid:\t1000\t1001\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\n"));
        // The explicit length is needed because a plain literal would end at its first NUL. The 29
        // bytes are 8 for "python3", 3 for "-m" and 18 for the module, each with its closing NUL.
        QVERIFY(
            writeFile(proc.filePath(QStringLiteral("42/cmdline")), QByteArray("python3\0-m\0app.bridge_server\0", 29)));
        const ProcFs::Reading reading = ProcFs(proc.path()).read(42);
        QCOMPARE(reading.status, ProcFs::Reading::Status::read);
        ProcessInfo expected;
        expected.pid = 42;
        expected.parentPid = 7;
        // Start time is field 22 of stat. The state letter S after the last ")" is field 3 and the
        // parent, 7, is field 4; counting from the first ")" would shift them all.
        expected.startTime = 987654;
        expected.realUid = 1000;
        expected.effectiveUid = 1001;
        expected.arguments = {QStringLiteral("python3"), QStringLiteral("-m"), QStringLiteral("app.bridge_server")};
        QVERIFY(reading.info == expected);
    }

    void unreadableEntriesAreNamed_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("problemEnd");
        QTest::newRow("no stat") << QStringLiteral("stat") << QStringLiteral("/42/stat: No such file or directory");
        // This line stops at field 6, long before the start time.
        QTest::newRow("stat cut short") << QStringLiteral("stat:short")
                                        << QStringLiteral("/42/stat: unexpected contents");
        QTest::newRow("no status") << QStringLiteral("status")
                                   << QStringLiteral("/42/status: No such file or directory");
        QTest::newRow("status without ids")
            << QStringLiteral("status:noids") << QStringLiteral("/42/status: no user ids");
        QTest::newRow("cmdline is a folder") << QStringLiteral("cmdline:folder") << QStringLiteral("/42/cmdline: ");
    }

    void unreadableEntriesAreNamed()
    {
        QFETCH(QString, broken);
        QFETCH(QString, problemEnd);
        QTemporaryDir proc;
        const QString folder = proc.filePath(QStringLiteral("42"));
        // The files that are not under test are written in full, so the reading can fail only at
        // the broken one. They also keep the folder 42 in existence, which is why a missing stat
        // is unreadable and not gone.
        if (broken != QLatin1String("stat"))
            QVERIFY(writeFile(folder + QStringLiteral("/stat"),
                broken == QLatin1String("stat:short") ? "42 (x) S 1 2 3\n"
                                                      : "42 (x) S 7 42 42 0 -1 0 0 0 0 0 1 2 0 0 20 0 1 0 55 1 1\n"));
        if (broken != QLatin1String("status"))
            QVERIFY(writeFile(folder + QStringLiteral("/status"),
                broken == QLatin1String("status:noids") ? "Name:\tx\n" : "Uid:\t0\t0\t0\t0\n"));
        // A folder in place of the file makes the reading fail even for root, whom file
        // permissions would not stop.
        if (broken == QLatin1String("cmdline:folder"))
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/cmdline")));
        else
            QVERIFY(writeFile(folder + QStringLiteral("/cmdline"), "x"));

        const ProcFs::Reading reading = ProcFs(proc.path()).read(42);
        QCOMPARE(reading.status, ProcFs::Reading::Status::unreadable);
        QVERIFY(!reading.info);
        QVERIFY2(reading.problem.startsWith(proc.path()), qPrintable(reading.problem));
        QVERIFY2(reading.problem.contains(problemEnd), qPrintable(reading.problem));
        // Nothing exists for 43, which means that the process has exited. The number 0 is no
        // process id, so it is refused and not reported as gone.
        QCOMPARE(ProcFs(proc.path()).read(43).status, ProcFs::Reading::Status::gone);
        QCOMPARE(ProcFs(proc.path()).read(0).status, ProcFs::Reading::Status::unreadable);
    }

    void judgesWhoOwnsThePort_data()
    {
        QTest::addColumn<Answer>("listing");
        QTest::addColumn<int>("child"); // 0 = no child
        QTest::addColumn<Owner>("owner");
        // The family: 1 ← 100 (the application) ← 200 (its brain launcher) ← 300 (the brain) ← 400 (a worker);
        // 1 ← 500 (someone else). 600's parent cannot be read.
        QTest::newRow("the child itself") << Answer::listing({200}) << 200 << Owner::ours;
        QTest::newRow("a grandchild") << Answer::listing({300}) << 200 << Owner::ours;
        // Ownership is found by walking up from each listener: 400 leads to 300 and then to 200,
        // the child.
        QTest::newRow("child and descendant") << Answer::listing({200, 400}) << 200 << Owner::ours;
        QTest::newRow("a stranger") << Answer::listing({500}) << 200 << Owner::foreign;
        // The walk from 100 goes up to 1 and never meets 200, so being the child's parent does not
        // make a listener ours.
        QTest::newRow("the application itself") << Answer::listing({100}) << 200 << Owner::foreign;
        QTest::newRow("the child's parent") << Answer::listing({100}) << 200 << Owner::foreign;
        // Every listener has to be ours; a single stranger makes the port foreign.
        QTest::newRow("ours and a stranger") << Answer::listing({300, 500}) << 200 << Owner::foreign;
        QTest::newRow("no child running") << Answer::listing({300}) << 0 << Owner::foreign;
        QTest::newRow("nobody") << Answer::listing({}) << 200 << Owner::nobody;
        QTest::newRow("blind listing") << Answer::unknown(QStringLiteral("no tool")) << 200 << Owner::unknown;
        QTest::newRow("unreadable ancestry") << Answer::listing({600}) << 200 << Owner::unknown;
        // A known stranger settles the question, whatever the unreadable process might turn out to
        // be.
        QTest::newRow("unreadable beside a stranger") << Answer::listing({600, 500}) << 200 << Owner::foreign;
        // 700 and 701 name each other as parent, so the walk has to give up at some point; the
        // answer is then unknown, not foreign.
        QTest::newRow("a parent loop") << Answer::listing({700}) << 200 << Owner::unknown;
    }

    void judgesWhoOwnsThePort()
    {
        QFETCH(Answer, listing);
        QFETCH(int, child);
        QFETCH(Owner, owner);
        // Neither 600 nor 1 has an entry. The walk from 500 still has to end as foreign, so
        // reaching 1 finishes it and does not count as unreadable ancestry.
        const QHash<qint32, qint32> parents {
            {100, 1}, {200, 100}, {300, 200}, {400, 300}, {500, 1}, {700, 701}, {701, 700}};
        const auto parentOf = [&](qint32 pid) -> std::optional<qint32> {
            if (!parents.contains(pid))
                return std::nullopt;
            return parents.value(pid);
        };
        const std::optional<qint32> launched = child ? std::optional<qint32>(child) : std::nullopt;
        QCOMPARE(PortOwnership::judge(listing, launched, parentOf), owner);
    }

    void findsItsOwnBrainOnTheRealPort()
    {
        if (!QFile::exists(PortListeners::lsofPath()))
            QSKIP("lsof is not installed");
        ListenerProcess direct(ListenerProcess::Role::brain);
        ListenerProcess launched(ListenerProcess::Role::brain, {.underLauncher = true});
        QVERIFY(direct.start());
        QVERIFY(launched.start());
        // pid() is the launcher and listenerPid() the brain below it. If they were equal, the
        // check for the launched port would not exercise the walk up to a parent.
        QVERIFY(launched.listenerPid() != launched.pid());
        const LsofPortLister lister;
        QCOMPARE(PortOwnership::check(lister, direct.port(), direct.pid()), Owner::ours);
        QCOMPARE(PortOwnership::check(lister, launched.port(), launched.pid()), Owner::ours);
        // Both are brains started by this test, but direct is not an ancestor of the listener, and
        // looking like a brain does not make it ours.
        QCOMPARE(PortOwnership::check(lister, launched.port(), direct.pid()), Owner::foreign);
        QCOMPARE(PortOwnership::check(lister, direct.port(), std::nullopt), Owner::foreign);
        direct.process().kill();
        // The socket closes with the process, so the port is asked about only after the exit is
        // confirmed.
        QVERIFY(direct.process().waitForFinished(5000));
        QCOMPARE(PortOwnership::check(lister, direct.port(), launched.pid()), Owner::nobody);
    }
};

// readsItsOwnProcess() takes its expected arguments from the core application that this macro
// creates.
QTEST_GUILESS_MAIN(ProcessTableTests)
#include "ProcessTableTests.moc"
