// SPDX-License-Identifier: Apache-2.0

#include "Support/App/FakeCodeSeal.h"
#include "Support/Launch/ListenerProcess.h"
#include "ZorvikApp/BrainSidecar.h"
#include "ZorvikApp/linux/UnsignedCodeSeal.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/ManualClock.h"
#include "ZorvikKit/Settings.h"
#include "ZorvikKit/ShortcutStore.h"
#include "ZorvikLaunch/linux/ProcFs.h"
#include "ZorvikLaunch/linux/ProcessHandle.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace std::chrono_literals;
using SidecarError = BrainSidecar::SidecarError;
using Source = BrainLocation::Source;
using Verdict = CodeSeal::Verdict;

namespace {

// The folder comes from a compile-time define, which has to be a string literal for QStringLiteral
// to accept it. It must hold app/__init__.py and app/bridge_server.py, because one test copies
// exactly those two files out of it.
const QString fixture = QStringLiteral(ZORVIK_BRAIN_FIXTURE_DIR);
const QString python = QStringLiteral("/usr/bin/python3");

// Listening on port 0 makes the system choose an unused loopback port. The probe closes when it
// goes out of scope, so the brain can then bind that number itself.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A file that is missing, unreadable or not valid JSON, or whose top level is not an object, gives
// an empty object. Lookups in it then yield empty values, so the caller's comparison fails rather
// than the read.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Succeeds only if the file opens and at least one byte is written; even an empty object produces
// text, so zero bytes can only mean failure. The file closes on return, so a process started
// afterwards reads all of it.
bool writeJson(const QString& path, const QJsonObject& object)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) > 0;
}

// A ready location for the stand-in brain, as if it came from `source`.
BrainLocation standIn(Source source = Source::devSource, const QString& folder = fixture)
{
    BrainLocation location;
    location.repoRoot = folder;
    location.python = python;
    location.repoSource = source;
    // Only a bundled brain gets a bundled interpreter as well. Any other source, even env, is
    // paired with a system Python, so a test that needs a different pairing sets pythonSource
    // itself.
    location.pythonSource = source == Source::bundle ? Source::bundle : Source::system;
    // Both flags are claimed without looking at the disk. A test can therefore pass a folder that
    // does not exist or an interpreter that cannot run, and get past the location checks to the
    // launch itself.
    location.brainFound = true;
    location.pythonRunnable = true;
    return location;
}

// Makes one probe over a fresh bridge and is true only if it was answered, so callers poll it
// while a brain starts up. A brain launched with another token makes it false, which the eviction
// test uses to show that its brain is a stale one.
bool answersWithOurToken(quint16 port)
{
    const auto bridge = BrainBridge::make(QStringLiteral("127.0.0.1"), port);
    bridge->setListenerTrusted(true);
    return bridge->probeState().result().kind == StateProbe::Kind::answered;
}

// The stand-in brain's scenario and launch dump, in a folder of their own, and the environment that points
// the brain at them.
struct StandInFiles {
    // Must stay the first member: members are initialised in the order they are declared, and both
    // paths below are built from this folder. The folder is removed with the object, so it has to
    // outlive every read of the dump.
    QTemporaryDir dir;
    QString scenario = dir.filePath(QStringLiteral("scenario.json"));
    QString dump = dir.filePath(QStringLiteral("launch.json"));
    quint16 port = freePort();

    explicit StandInFiles(bool ignoresTerminate = false)
    {
        // Written in the constructor so that the scenario exists before any brain is launched. It
        // names the file the brain writes its launch details to, and that file's appearance is how
        // the tests know the brain has come up.
        writeJson(scenario, {{QStringLiteral("dump"), dump}, {QStringLiteral("ignore_sigterm"), ignoresTerminate}});
    }
};

} // namespace

// Launches real Python processes through BrainSidecar and checks what they were given, how their
// exits are reported and when a launch is refused. A test typically overrides the environment,
// builds a sidecar, waits for start(), and then waits for the dump file before it looks at the
// brain or signals it. Settings live in memory, and the seal and eviction waits run on a manual
// clock, so the tests share no stored state. The order of locals matters: the files, settings and
// clock are declared before the sidecar that uses them, and so outlive it.
class BrainSidecarTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Most tests start the interpreter at this fixed path. A skip in initTestCase skips the whole
    // class, so a machine without it reports a skip instead of a row of failed launches.
    void initTestCase()
    {
        if (!QFileInfo(python).isExecutable())
            QSKIP("no /usr/bin/python3");
    }

    // The development override launches the stand-in brain with exactly the arguments, working directory
    // and environment the brain is owed; the token reaches it without passing through our own environment.
    void launchesTheStandInThroughTheDevelopmentOverride()
    {
        StandInFiles files;
        // Each value is chosen so that its fate shows in the dump: the stale token has to be
        // replaced, the marker has to come through untouched, and the bytecode variable is unset
        // so that finding it later would mean the sidecar had added it.
        Env::Override env {{QStringLiteral("HALVO_REPO"), fixture}, {QStringLiteral("HALVO_PYTHON"), python},
            {QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(files.port)},
            {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), files.scenario},
            {QStringLiteral("PYTHONDONTWRITEBYTECODE"), std::nullopt},
            {QStringLiteral("HALVO_BRIDGE_TOKEN"), QStringLiteral("inherited-and-stale")},
            {QStringLiteral("HALVO_PTT_KEY"), QStringLiteral("inherited-hold")},
            {QStringLiteral("HOTKEY"), std::nullopt}, {QStringLiteral("ZORVIK_TEST_MARKER"), QStringLiteral("kept")}};
        Settings settings(Settings::Storage::Memory);
        // Only the toggle shortcut is stored. HOTKEY must therefore come from the settings, while
        // HALVO_PTT_KEY, with nothing stored for it, must keep the inherited text.
        ShortcutStore::save(settings, ShortcutStore::Which::toggle, QStringLiteral("<ctrl>+<alt>+k"));

        const auto sidecar = BrainSidecar::resolved(settings);
        QCOMPARE(sidecar->location().repoSource, Source::env);
        QCOMPARE(sidecar->location().pythonSource, Source::env);
        QVERIFY(sidecar->location().isReady());
        // Neither the brain nor the interpreter comes from the bundle here, so there is nothing to
        // check and no seal is made.
        QCOMPARE(sidecar->seal(), nullptr);
        int unexpected = 0;
        sidecar->setOnUnexpectedExit([&] { ++unexpected; });

        QCOMPARE(QCoro::waitFor(sidecar->start()), std::nullopt);
        QVERIFY(sidecar->isRunning());
        const qint32 pid = qint32(sidecar->processId().value());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(files.dump), 15000);
        // The dump only shows that the brain came up. The ownership check further down needs a
        // listener on the port, so the test also waits for an answer.
        QTRY_VERIFY_WITH_TIMEOUT(answersWithOurToken(files.port), 15000);

        // The arguments are read from the running process through the system, so this checks what
        // was really executed and not what the sidecar says it asked for.
        const ProcFs::Reading brain = ProcFs().read(pid);
        QCOMPARE(brain.info.value().arguments,
            (QStringList {python, QStringLiteral("-m"), QStringLiteral("app.bridge_server")}));
        const QJsonObject launch = readJson(files.dump);
        QCOMPARE(launch.value(QStringLiteral("pid")).toInt(), pid);
        // A process reports its working directory with symbolic links resolved, so the fixture
        // path is resolved too before the two are compared.
        QCOMPARE(launch.value(QStringLiteral("cwd")).toString(), QFileInfo(fixture).canonicalFilePath());
        const QJsonObject brainEnv = launch.value(QStringLiteral("env")).toObject();
        QCOMPARE(brainEnv.value(QStringLiteral("PYTHONUNBUFFERED")).toString(), QStringLiteral("1"));
        QVERIFY(!brainEnv.contains(QStringLiteral("PYTHONDONTWRITEBYTECODE")));
        QCOMPARE(brainEnv.value(QStringLiteral("HALVO_BRIDGE_TOKEN")).toString(), BrainBridge::sessionToken());
        // The comparison above would also hold if both tokens were empty; the fixed length rules
        // that out.
        QCOMPARE(BrainBridge::sessionToken().size(), 64);
        QCOMPARE(brainEnv.value(QStringLiteral("HALVO_PTT_KEY")).toString(), QStringLiteral("inherited-hold"));
        QCOMPARE(brainEnv.value(QStringLiteral("HOTKEY")).toString(), QStringLiteral("<ctrl>+<alt>+k"));
        QCOMPARE(brainEnv.value(QStringLiteral("ZORVIK_TEST_MARKER")).toString(), QStringLiteral("kept"));
        QCOMPARE(brainEnv.value(QStringLiteral("HALVO_BRIDGE_PORT")).toString(), QString::number(files.port));
        // The override put a stale token into our own environment, so its absence now shows that
        // it was removed and not merely ignored.
        QVERIFY(!qEnvironmentVariableIsSet("HALVO_BRIDGE_TOKEN"));

        QCOMPARE(QCoro::waitFor(sidecar->listenerOwner(files.port)), PortOwnership::Owner::ours);
        // A second start while the brain runs launches nothing.
        QCOMPARE(QCoro::waitFor(sidecar->start()), std::nullopt);
        QCOMPARE(sidecar->processId(), std::optional<qint64>(pid));

        // Opened while the brain still runs, because stop() makes the sidecar forget the process
        // at once and the test still has to see it end.
        ProcessHandle handle(pid);
        sidecar->stop();
        QVERIFY(!sidecar->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(handle.hasEnded(), 15000);
        QTRY_VERIFY(sidecar->findChildren<QProcess*>().isEmpty()); // its exit has been handled
        // Counted only after the exit has been handled; checked any earlier, a wrong report could
        // still be on its way.
        QCOMPARE(unexpected, 0);
        QCOMPARE(QCoro::waitFor(sidecar->listenerOwner(files.port)), PortOwnership::Owner::nobody);
    }

    // Whatever the environment injects into Python stays out of the brain, and the brain binds the port the
    // application talks to even when HALVO_BRIDGE_PORT names none.
    void theBrainRunsOnlyItsOwnPythonOnTheAppsPort()
    {
        StandInFiles files;
        QTemporaryDir injected;
        const QString marker = injected.filePath(QStringLiteral("ran-inside-the-brain"));
        // Python imports a module of this name at startup if it finds one on its path. If
        // PYTHONPATH reached the brain, the script would run and leave the marker file behind.
        QFile site(injected.filePath(QStringLiteral("sitecustomize.py")));
        QVERIFY(site.open(QIODevice::WriteOnly));
        // The path as a JSON list is a Python list literal too.
        site.write("open(" + QJsonDocument(QJsonArray {marker}).toJson(QJsonDocument::Compact)
            + "[0], 'w').write('injected')\n");
        site.close();
        // The port text is not a number, so the port seen in the brain can only come from
        // setBrainPort below, which has to be called before start(). PYTHONUNBUFFERED is inherited
        // as 0 and must arrive as 1.
        Env::Override env {{QStringLiteral("HALVO_BRIDGE_PORT"), QStringLiteral("not-a-port")},
            {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), files.scenario}, {QStringLiteral("PYTHONPATH"), injected.path()},
            {QStringLiteral("PYTHONSTARTUP"), injected.filePath(QStringLiteral("sitecustomize.py"))},
            {QStringLiteral("PYTHONWARNINGS"), QStringLiteral("ignore")},
            {QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("0")}};
        Settings settings(Settings::Storage::Memory);
        BrainSidecar sidecar(standIn(), false, settings, std::make_shared<UnsignedCodeSeal>(), {});
        sidecar.setBrainPort(files.port);
        QCOMPARE(QCoro::waitFor(sidecar.start()), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(files.dump), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(answersWithOurToken(files.port), 15000);

        // Checked only once the brain answers: by then the interpreter's startup, where the
        // injected module would have run, is over.
        QVERIFY(!QFile::exists(marker));
        const QJsonObject brainEnv = readJson(files.dump).value(QStringLiteral("env")).toObject();
        QCOMPARE(brainEnv.value(QStringLiteral("PYTHONUNBUFFERED")).toString(), QStringLiteral("1"));
        for (const QString& name :
            {QStringLiteral("PYTHONPATH"), QStringLiteral("PYTHONSTARTUP"), QStringLiteral("PYTHONWARNINGS")})
            QVERIFY2(!brainEnv.contains(name), qPrintable(name));
        QCOMPARE(brainEnv.value(QStringLiteral("HALVO_BRIDGE_PORT")).toString(), QString::number(files.port));
        sidecar.stop();
    }

    // The signal goes straight to the process and bypasses stop(), which is what makes the exit
    // unexpected. Each report adds one entry saying which thread it came on, so comparing the list
    // with a single true checks both the count and the thread.
    void anOutsideKillIsReportedOnceOnTheMainThread()
    {
        StandInFiles files;
        Settings settings(Settings::Storage::Memory);
        Env::Override env {{QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(files.port)},
            {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), files.scenario}};
        BrainSidecar sidecar(standIn(), false, settings, std::make_shared<UnsignedCodeSeal>(), {});
        QList<bool> reports; // whether each came on the main thread
        sidecar.setOnUnexpectedExit([&] { reports.append(Main::isMainThread()); });
        QCOMPARE(QCoro::waitFor(sidecar.start()), std::nullopt);
        const qint64 pid = sidecar.processId().value();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(files.dump), 15000);

        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_COMPARE(reports, QList<bool> {true});
        QVERIFY(!sidecar.isRunning());
        QCOMPARE(sidecar.processId(), std::nullopt);
        // A stop after the exit only forgets; nothing more is reported.
        sidecar.stop();
        QTRY_VERIFY(sidecar.findChildren<QProcess*>().isEmpty());
        QCOMPARE(reports, QList<bool> {true});
    }

    // A brain that gives up straight away was still launched; its exit is the news.
    void aBrainThatQuitsAtOnceIsReportedOnce()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("app")));
        QFile init(dir.filePath(QStringLiteral("app/__init__.py")));
        QFile server(dir.filePath(QStringLiteral("app/bridge_server.py")));
        QVERIFY(init.open(QIODevice::WriteOnly) && server.open(QIODevice::WriteOnly));
        server.write("raise SystemExit(3)\n");
        // Closing flushes the script before the interpreter reads it. The other file stays empty,
        // as its mere existence is enough to make app a regular package.
        server.close();
        Settings settings(Settings::Storage::Memory);
        BrainSidecar sidecar(
            standIn(Source::devSource, dir.path()), false, settings, std::make_shared<UnsignedCodeSeal>(), {});
        int unexpected = 0;
        sidecar.setOnUnexpectedExit([&] { ++unexpected; });
        QCOMPARE(QCoro::waitFor(sidecar.start()), std::nullopt);
        QTRY_COMPARE(unexpected, 1);
        QTRY_VERIFY(sidecar.findChildren<QProcess*>().isEmpty());
        // Compared again once the process object is gone, so that a second report made during the
        // cleanup would be caught.
        QCOMPARE(unexpected, 1);
        QVERIFY(!sidecar.isRunning());
    }

    // The coordinator stops a hung brain and starts a new one at once: the old one's late exit neither clears
    // the new one nor counts as its unexpected exit.
    void aLateExitNeverTouchesTheProcessAfterIt()
    {
        // The old brain ignores SIGTERM and so is still running when the new one starts. Each has
        // its own port, since the old one may still hold its port while the new one binds.
        StandInFiles oldFiles(true);
        StandInFiles newFiles;
        Settings settings(Settings::Storage::Memory);
        BrainSidecar sidecar(standIn(), false, settings, std::make_shared<UnsignedCodeSeal>(), {});
        int unexpected = 0;
        sidecar.setOnUnexpectedExit([&] { ++unexpected; });

        qint64 oldPid = 0;
        {
            Env::Override env {{QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(oldFiles.port)},
                {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), oldFiles.scenario}};
            QCOMPARE(QCoro::waitFor(sidecar.start()), std::nullopt);
            oldPid = sidecar.processId().value();
            // Without this wait, stop() could send SIGTERM before the brain has begun to ignore
            // it. The brain would then die at once and there would be no late exit to test.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(oldFiles.dump), 15000); // SIGTERM is ignored from here on
        }
        sidecar.stop();
        Env::Override env {{QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(newFiles.port)},
            {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), newFiles.scenario}};
        QCOMPARE(QCoro::waitFor(sidecar.start()), std::nullopt);
        const qint64 newPid = sidecar.processId().value();
        QVERIFY(newPid != oldPid);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(newFiles.dump), 15000);

        const ProcessHandle old {qint32(oldPid)};
        // Shows that stop() neither waited for the old brain nor killed it outright, so both
        // brains are alive at this point and the next line decides which exit comes first.
        QVERIFY(!old.hasEnded()); // still exiting, in its own time
        QVERIFY(old.signal(SIGKILL));
        QTRY_VERIFY(old.hasEnded());
        // Each launched process stays a child of the sidecar until its exit is handled. Going from
        // two children to one means the old exit has been dealt with, and only then do the checks
        // below prove anything.
        QTRY_COMPARE(sidecar.findChildren<QProcess*>().size(), 1); // the old one's exit has been handled
        QCOMPARE(unexpected, 0);
        QVERIFY(sidecar.isRunning());
        QCOMPARE(sidecar.processId(), std::optional(newPid));

        // Killing the new brain shows that the sidecar still watches it: the count goes from 0 to
        // 1, so the silence before was not a lost callback.
        QCOMPARE(::kill(pid_t(newPid), SIGKILL), 0);
        QTRY_COMPARE(unexpected, 1);
        QVERIFY(!sidecar.isRunning());
    }

    // No brain outlives its supervisor as an orphan on the port, not even one that ignores SIGTERM.
    void destroyingTheSupervisorEndsItsBrains()
    {
        StandInFiles files(true);
        Env::Override env {{QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(files.port)},
            {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), files.scenario}};
        Settings settings(Settings::Storage::Memory);
        auto sidecar = std::make_unique<BrainSidecar>(
            standIn(), false, settings, std::make_shared<UnsignedCodeSeal>(), QString());
        QCOMPARE(QCoro::waitFor(sidecar->start()), std::nullopt);
        const ProcessHandle brain {qint32(sidecar->processId().value())};
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(files.dump), 15000);
        sidecar.reset();
        // Checked without any waiting, so the destructor may return only after the brain is gone.
        // The wait for the dump above makes sure SIGTERM alone could not have ended it.
        QVERIFY(brain.hasEnded());
    }

    // In the two signed rows both the brain and the interpreter count as found, so the refusal can
    // come only from the override. Either variable is enough by itself, and both give the same
    // sentence.
    void refusesWhatCannotRun_data()
    {
        QTest::addColumn<bool>("brainFound");
        QTest::addColumn<bool>("pythonRunnable");
        QTest::addColumn<bool>("signedBuild");
        QTest::addColumn<int>("overridden"); // 0 none, 1 repo, 2 python
        QTest::addColumn<QString>("refusal");
        QTest::newRow("neither: the brain is named first")
            << false << false << false << 0
            << QStringLiteral("Brain source (app/bridge_server.py) not found under /nowhere/brain");
        QTest::newRow("no interpreter") << true << false << false << 0
                                        << QStringLiteral("Python interpreter not found at /nowhere/python3");
        QTest::newRow("HALVO_REPO in a signed build")
            << true << true << true << 1
            << QStringLiteral("Refusing to run: HALVO_REPO/HALVO_PYTHON cannot redirect a signed Zorvik build.");
        QTest::newRow("HALVO_PYTHON in a signed build")
            << true << true << true << 2
            << QStringLiteral("Refusing to run: HALVO_REPO/HALVO_PYTHON cannot redirect a signed Zorvik build.");
    }

    void refusesWhatCannotRun()
    {
        QFETCH(bool, brainFound);
        QFETCH(bool, pythonRunnable);
        QFETCH(bool, signedBuild);
        QFETCH(int, overridden);
        QFETCH(QString, refusal);
        BrainLocation location;
        location.repoRoot = QStringLiteral("/nowhere/brain");
        location.python = QStringLiteral("/nowhere/python3");
        location.repoSource = overridden == 1 ? Source::env : Source::devSource;
        location.pythonSource = overridden == 2 ? Source::env : Source::system;
        location.brainFound = brainFound;
        location.pythonRunnable = pythonRunnable;
        Settings settings(Settings::Storage::Memory);
        BrainSidecar sidecar(location, signedBuild, settings, std::make_shared<FakeCodeSeal>(), {});
        const auto error = QCoro::waitFor(sidecar.start());
        QCOMPARE(error.value().description(), refusal);
        QVERIFY(!sidecar.isRunning());
        // problem() has to agree with the location whatever start() answered, and that includes
        // the signed rows, where start() refuses on grounds of its own.
        QCOMPARE(sidecar.problem(), location.problem());
        // With both parts missing the two texts differ: start() names only the brain, while
        // problem() tells the user how to install both.
        if (!brainFound && !pythonRunnable)
            QCOMPARE(sidecar.problem().value(),
                QStringLiteral("Zorvik's brain isn't installed. Install it to ~/.local/share/Zorvik/brain and install "
                               "python3, or set HALVO_REPO and HALVO_PYTHON."));
    }

    // A slow check of the bundle never reads as tampering and never blocks the main thread; a decided failure
    // does refuse, and a pass lets the next start launch at once.
    void theBundleSealGatesABundledBrain()
    {
        StandInFiles files;
        Env::Override env {{QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(files.port)},
            {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), files.scenario}};
        Settings settings(Settings::Storage::Memory);
        ManualClock clock;
        // Created without a verdict, so the check stays open until decide() is called further
        // down.
        auto codeSeal = std::make_shared<FakeCodeSeal>(true);
        BrainSidecar sidecar(standIn(Source::bundle), true, settings, codeSeal, QStringLiteral("/opt/zorvik"), clock);
        QVERIFY(sidecar.seal());

        auto first = sidecar.start();
        bool loopRan = false;
        // A zero timer fires only when the event loop gets control. That it runs while the first
        // start is still unfinished shows that start() waits without blocking the thread.
        QTimer::singleShot(0, this, [&] { loopRan = true; });
        QTRY_VERIFY(loopRan);
        QVERIFY(!first.isReady());
        QCOMPARE(sidecar.problem(), std::nullopt); // undecided is no reason
        // Moves the manual clock by the full wait, so the timeout comes due without real time
        // passing. The start then ends with the undecided error, which is distinct from the one
        // for modified files.
        clock.advance(BrainSidecar::sealWait);
        QTRY_VERIFY(first.isReady());
        const auto undecided = QCoro::waitFor(first);
        QCOMPARE(undecided, SidecarError::sealUndecided(QStringLiteral("/opt/zorvik")));
        QCOMPARE(undecided->description(),
            QStringLiteral("Zorvik is still checking its files. Try again in a moment. (seal check unfinished for "
                           "/opt/zorvik)"));
        QVERIFY(!sidecar.isRunning());

        codeSeal->decide(Verdict::pass);
        // The verdict reaches the seal through the event loop. Starting before it arrives could
        // leave the start waiting on a clock that nobody moves any more.
        QTRY_VERIFY(sidecar.seal()->verdict().has_value());
        QCOMPARE(QCoro::waitFor(sidecar.start()), std::nullopt);
        QVERIFY(sidecar.isRunning());
        // No timer is left on the clock, so the first start's timeout was cleaned up and the
        // second start left none behind.
        QCOMPARE(clock.pendingCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(files.dump), 15000);
        const QJsonObject brainEnv = readJson(files.dump).value(QStringLiteral("env")).toObject();
        // Without this variable Python would write compiled files next to the brain's own sources.
        QCOMPARE(brainEnv.value(QStringLiteral("PYTHONDONTWRITEBYTECODE")).toString(), QStringLiteral("1"));
        sidecar.stop();
    }

    void aModifiedBundleIsRefused()
    {
        Settings settings(Settings::Storage::Memory);
        BrainSidecar sidecar(standIn(Source::bundle), true, settings,
            std::make_shared<FakeCodeSeal>(true, Verdict::fail), QStringLiteral("/opt/zorvik"));
        // The failing verdict is fixed from the outset but still arrives asynchronously; until it
        // does, problem() has no reason to give.
        QTRY_VERIFY(sidecar.seal()->verdict().has_value());
        QCOMPARE(sidecar.problem().value(),
            QStringLiteral("Zorvik's files have been modified. Reinstall Zorvik's package."));
        const auto error = QCoro::waitFor(sidecar.start());
        QCOMPARE(error.value().description(),
            QStringLiteral("Zorvik's files have been modified. Reinstall Zorvik's package. (seal check failed for "
                           "/opt/zorvik)"));
        QVERIFY(!sidecar.isRunning());
    }

    // The two results follow different rules. A bundled brain or a bundled interpreter is enough
    // for a seal, but bytecode is turned off only for a bundled brain, so the second row expects
    // true and then false.
    void onlyABundledBrainIsSealed_data()
    {
        QTest::addColumn<Source>("repoSource");
        QTest::addColumn<Source>("pythonSource");
        QTest::addColumn<bool>("sealed");
        QTest::addColumn<bool>("noBytecode");
        QTest::newRow("bundle brain") << Source::bundle << Source::system << true << true;
        QTest::newRow("bundle interpreter") << Source::appSupport << Source::bundle << true << false;
        QTest::newRow("Application Support") << Source::appSupport << Source::appSupport << false << false;
        QTest::newRow("development checkout") << Source::devSource << Source::venv << false << false;
    }

    void onlyABundledBrainIsSealed()
    {
        QFETCH(Source, repoSource);
        QFETCH(Source, pythonSource);
        QFETCH(bool, sealed);
        QFETCH(bool, noBytecode);
        BrainLocation location = standIn();
        location.repoSource = repoSource;
        location.pythonSource = pythonSource;
        Env::Override env {{QStringLiteral("PYTHONDONTWRITEBYTECODE"), std::nullopt}};
        Settings settings(Settings::Storage::Memory);
        auto codeSeal = std::make_shared<FakeCodeSeal>(false, Verdict::pass);
        // The build is passed as unsigned in every row, so whether a seal exists depends on the
        // two sources alone.
        BrainSidecar sidecar(location, false, settings, codeSeal, QStringLiteral("/opt/zorvik"));
        QCOMPARE(sidecar.seal() != nullptr, sealed);
        const QProcessEnvironment brainEnv = sidecar.brainEnvironment();
        QCOMPARE(brainEnv.contains(QStringLiteral("PYTHONDONTWRITEBYTECODE")), noBytecode);
        QCOMPARE(brainEnv.value(QStringLiteral("PYTHONUNBUFFERED")), QStringLiteral("1"));
        // start() is never called here, so the single check of a sealed row has to be set off by
        // constructing the sidecar.
        QTRY_COMPARE(codeSeal->checkedPaths().size(), sealed ? 1 : 0);
    }

    void passesTheStoredShortcutsAsTheyAre_data()
    {
        QTest::addColumn<QVariant>("stored"); // invalid = nothing stored
        QTest::addColumn<QString>("inherited"); // null = not inherited
        QTest::addColumn<QString>("expected"); // null = absent
        QTest::newRow("nothing stored, nothing inherited") << QVariant() << QString() << QString();
        QTest::newRow("nothing stored, inherited passes")
            << QVariant() << QStringLiteral("ctrl+option") << QStringLiteral("ctrl+option");
        QTest::newRow("stored replaces inherited") << QVariant(QStringLiteral("cmd+shift+k"))
                                                   << QStringLiteral("ctrl+option") << QStringLiteral("cmd+shift+k");
        // The expected text has to be empty but not null. Null stands for an absent variable in
        // this table, so QString() here would demand the opposite result.
        QTest::newRow("stored empty text is passed empty")
            << QVariant(QString()) << QStringLiteral("ctrl+option") << QStringLiteral("");
        QTest::newRow("stored invalid spec is passed unchecked")
            << QVariant(QStringLiteral("not a shortcut;$(x)")) << QString() << QStringLiteral("not a shortcut;$(x)");
        // A QVariant holding 42 could be converted to the text "42"; the row makes sure that only
        // values stored as text are passed on.
        QTest::newRow("a stored non-text value is skipped") << QVariant(42) << QString() << QString();
    }

    void passesTheStoredShortcutsAsTheyAre()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, inherited);
        QFETCH(QString, expected);
        const std::optional<QString> inheritedValue = inherited.isNull() ? std::nullopt : std::optional(inherited);
        Env::Override env {
            {QStringLiteral("HALVO_PTT_KEY"), inheritedValue}, {QStringLiteral("HOTKEY"), inheritedValue}};
        Settings settings(Settings::Storage::Memory);
        if (stored.isValid()) {
            settings.setValue(QStringLiteral("ZorvikHoldShortcut"), stored);
            settings.setValue(QStringLiteral("ZorvikToggleShortcut"), stored);
        }
        BrainSidecar sidecar(standIn(), false, settings, std::make_shared<UnsignedCodeSeal>(), {});
        const QProcessEnvironment brainEnv = sidecar.brainEnvironment();
        for (const QString& name : {QStringLiteral("HALVO_PTT_KEY"), QStringLiteral("HOTKEY")}) {
            // Presence is checked separately because a null and an empty QString compare equal, so
            // the next line alone could not tell an absent variable from an empty one.
            QCOMPARE(brainEnv.contains(name), !expected.isNull());
            QCOMPARE(brainEnv.value(name), expected);
        }
    }

    // Outside input never reaches a shell, and what cannot start fails with a reason instead of a hang.
    void badPlacesFailClearly()
    {
        QTemporaryDir dir;
        Settings settings(Settings::Storage::Memory);

        // A brain folder without "app".
        {
            Env::Override env {{QStringLiteral("HALVO_REPO"), dir.path()}, {QStringLiteral("HALVO_PYTHON"), python}};
            const auto sidecar = BrainSidecar::resolved(settings);
            QCOMPARE(sidecar->location().repoRoot, dir.path());
            QCOMPARE(sidecar->location().repoSource, Source::env);
            QCOMPARE(QCoro::waitFor(sidecar->start()), SidecarError::brainNotFound(dir.path()));
            QCOMPARE(sidecar->problem().value(),
                QStringLiteral(
                    "Zorvik's brain files weren't found. Install them to ~/.local/share/Zorvik/brain, or set "
                    "HALVO_REPO."));
        }
        // An interpreter that is not executable is passed over by the locator...
        const QString notExecutable = dir.filePath(QStringLiteral("python3"));
        {
            // A newly created file has no execute permission, which is all this interpreter needs
            // to be unusable. The block closes it before the launches below.
            QFile file(notExecutable);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
        }
        {
            Env::Override env {
                {QStringLiteral("HALVO_REPO"), fixture}, {QStringLiteral("HALVO_PYTHON"), notExecutable}};
            QCOMPARE(BrainSidecar::resolved(settings)->location().pythonSource, Source::system);
        }
        // ...and one that lost its permission after it was found fails to launch, with the system's reason.
        {
            // The location is built by hand because the locator would pass this interpreter over,
            // as just shown. pythonRunnable stays true, so start() goes on to the launch and the
            // system refuses it.
            BrainLocation location = standIn();
            location.python = notExecutable;
            BrainSidecar sidecar(location, false, settings, std::make_shared<UnsignedCodeSeal>(), {});
            int unexpected = 0;
            sidecar.setOnUnexpectedExit([&] { ++unexpected; });
            const auto error = QCoro::waitFor(sidecar.start());
            QCOMPARE(error.value().kind, SidecarError::Kind::launchFailed);
            QVERIFY2(
                error->description().contains(QLatin1String("Permission denied")), qPrintable(error->description()));
            QVERIFY(!sidecar.isRunning());
            QTRY_VERIFY(sidecar.findChildren<QProcess*>().isEmpty());
            // A launch that failed is reported only through the result of start(); it must not
            // count as an unexpected exit as well.
            QCOMPARE(unexpected, 0);
        }
        // A working directory that vanished.
        {
            // The folder was never created, yet the location claims that the brain was found, so
            // the failure comes from the launch and not from the check that gives brainNotFound.
            BrainSidecar sidecar(standIn(Source::devSource, dir.filePath(QStringLiteral("gone"))), false, settings,
                std::make_shared<UnsignedCodeSeal>(), {});
            const auto error = QCoro::waitFor(sidecar.start());
            QCOMPARE(error.value().kind, SidecarError::Kind::launchFailed);
            QVERIFY(!sidecar.isRunning());
        }
        // Blanks and shell characters in the brain's path are only text.
        const QString odd = dir.filePath(QStringLiteral("brain $(touch pwned); `touch pwned2` 'q' & | >x"));
        // If a shell ever parsed this path, the embedded commands would create files. The brain's
        // files are copied in so that the launch succeeds and the path is really used.
        QVERIFY(QDir().mkpath(odd + QStringLiteral("/app")));
        for (const QString& name : {QStringLiteral("__init__.py"), QStringLiteral("bridge_server.py")})
            QVERIFY(QFile::copy(fixture + QStringLiteral("/app/") + name, odd + QStringLiteral("/app/") + name));
        StandInFiles files;
        Env::Override env {{QStringLiteral("HALVO_REPO"), odd}, {QStringLiteral("HALVO_PYTHON"), python},
            {QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(files.port)},
            {QStringLiteral("BRAIN_FIXTURE_SCENARIO"), files.scenario},
            {QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1")}};
        const auto sidecar = BrainSidecar::resolved(settings);
        QCOMPARE(sidecar->location().repoRoot, odd);
        QCOMPARE(QCoro::waitFor(sidecar->start()), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(files.dump), 15000);
        QCOMPARE(readJson(files.dump).value(QStringLiteral("cwd")).toString(), odd);
        sidecar->stop();
        // A touch would leave its file in the working directory of whoever ran it, so pwned is
        // looked for in the temporary folder, in the brain's folder and in our own.
        const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QVERIFY2(!left.contains(QLatin1String("pwned")) && !left.contains(QLatin1String("pwned2"))
                && !QFile::exists(odd + QStringLiteral("/pwned")) && !QFile::exists(QStringLiteral("pwned")),
            qPrintable(left.join(QLatin1Char(','))));
    }

    void describesWhereItLooked()
    {
        // Neither path has to exist: the text is built from the location as given. The brain keeps
        // the found flag from standIn while the interpreter's is cleared, so both true and false
        // appear in the output.
        BrainLocation location = standIn(Source::devSource, QStringLiteral("/src/zorvik/brain"));
        location.python = QStringLiteral("/src/zorvik/brain/.venv/bin/python");
        location.pythonSource = Source::venv;
        location.pythonRunnable = false;
        Settings settings(Settings::Storage::Memory);
        BrainSidecar sidecar(location, false, settings, std::make_shared<UnsignedCodeSeal>(), {});
        QCOMPARE(sidecar.diagnostics(),
            QStringLiteral("[ZorvikApp] brain repo:   /src/zorvik/brain  (source: devSource, found: true)\n"
                           "[ZorvikApp] brain python: /src/zorvik/brain/.venv/bin/python  (source: venv, runnable: "
                           "false)"));
    }

    // A stale stand-in brain that ignores SIGTERM is killed after the grace; another program on the port is
    // left running and reported.
    void evictsOnlyAStaleBrain()
    {
        QTemporaryDir dir;
        const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
        QVERIFY(writeJson(scenario, {{QStringLiteral("ignore_sigterm"), true}}));
        QProcess stale;
        QProcessEnvironment staleEnv = QProcessEnvironment::systemEnvironment();
        // Port 0 lets the brain pick its own port, which is why the test has to read the number
        // from the first line the brain prints.
        staleEnv.insert(QStringLiteral("HALVO_BRIDGE_PORT"), QStringLiteral("0"));
        staleEnv.insert(QStringLiteral("HALVO_BRIDGE_TOKEN"), QStringLiteral("an earlier launch's token"));
        staleEnv.insert(QStringLiteral("BRAIN_FIXTURE_SCENARIO"), scenario);
        stale.setProcessEnvironment(staleEnv);
        stale.setWorkingDirectory(fixture);
        stale.start(python, {QStringLiteral("-m"), QStringLiteral("app.bridge_server")});
        QVERIFY(stale.waitForStarted());
        const qint64 stalePid = stale.processId();
        QVERIFY(stale.waitForReadyRead(15000));
        const QByteArray marker = stale.readLine();
        QVERIFY2(marker.startsWith("stand-in brain listening on 127.0.0.1:"), marker.constData());
        // Takes what follows the last colon and trims the line end, so a line ending in ":40123"
        // and a newline gives 40123.
        const int port = marker.mid(marker.lastIndexOf(':') + 1).trimmed().toInt();
        QVERIFY(!answersWithOurToken(quint16(port)));

        Log::Capture log;
        ManualClock clock;
        auto eviction = BrainSidecar::evictListener(port, 2.0, {}, clock);
        QTRY_VERIFY(log.contains(
            QStringLiteral("[ZorvikApp] evicting orphaned brain: SIGTERM pid %1 on port %2").arg(stalePid).arg(port)));
        // The grace is 2.0 seconds. After 1900 ms the brain must still be running; the next 100 ms
        // complete the grace, and the escalation is expected in the log straight away, without
        // waiting for it.
        clock.advance(1900ms);
        QVERIFY(stale.state() == QProcess::Running);
        clock.advance(100ms);
        QVERIFY(
            log.contains(QStringLiteral("[ZorvikApp] pid %1 ignored SIGTERM — escalating to SIGKILL").arg(stalePid)));
        QVERIFY(stale.waitForFinished(15000));
        // The manual clock stands still by itself, so a wait that follows the kill needs this push
        // to come to an end.
        clock.advance(200ms);
        QTRY_VERIFY(eviction.isReady());
        QCOMPARE(QCoro::waitFor(eviction), (PortEviction::Outcome {true, std::nullopt}));

        ListenerProcess other(ListenerProcess::Role::otherProgram);
        QVERIFY(other.start());
        log.clear();
        // Nothing advances the clock during this call, so the refusal has to come without any
        // grace period. The log was cleared just before, so the one line counted below belongs to
        // this eviction alone.
        const auto outcome = QCoro::waitFor(BrainSidecar::evictListener(other.port(), 2.0, {}, clock));
        QCOMPARE(outcome, (PortEviction::Outcome {false, PortEviction::holderSentence(other.port())}));
        QVERIFY(other.isRunning());
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().endsWith(
            QStringLiteral("which is not a Zorvik brain of this user — leaving it alone")));
    }
};

// Sets up a QCoreApplication without a display. The process signals, timers and coroutine waits
// used above all need its event loop.
QTEST_GUILESS_MAIN(BrainSidecarTests)
#include "BrainSidecarTests.moc"
