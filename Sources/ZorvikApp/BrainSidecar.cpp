// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/BrainSidecar.h"

#include "ZorvikApp/linux/UnsignedCodeSeal.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Settings.h"
#include "ZorvikKit/ShortcutStore.h"
#include "ZorvikLaunch/BrainLocator.h"
#include "ZorvikLaunch/LsofPortLister.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <coroutine>

namespace {

using Source = BrainLocation::Source;

// The shortcut variables the brain reads, as the voice side names them.
const QString holdEnvKey = QStringLiteral("HALVO_PTT_KEY");
const QString toggleEnvKey = QStringLiteral("HOTKEY");

// An installed build keeps its brain and interpreter under <prefix>/share/zorvik, found from <prefix>/bin. Run
// from its build folder, the application has none there.
QString installedResourceFolder()
{
    return QDir::cleanPath(
        QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(ZORVIK_RESOURCES_FROM_BINDIR));
}

bool isExecutableFile(const QString& path)
{
    return QFileInfo(path).isFile() && ::access(QFile::encodeName(path).constData(), X_OK) == 0;
}

// Resumes once a process that was asked to start has started or failed to start. The coroutine resumes
// from the main loop, never inside the process's signal, so it may do anything with the process, or find
// its owner gone, without pulling the object out from under that signal.
class Launched {
public:
    explicit Launched(QProcess& process)
        : process(process)
    {
    }

    bool await_ready()
    {
        if (process.state() == QProcess::Starting)
            return false;
        outcome->running = process.state() == QProcess::Running;
        return true;
    }

    void await_suspend(std::coroutine_handle<> handle)
    {
        const auto finish = [outcome = outcome, handle](bool running) {
            QObject::disconnect(outcome->started);
            QObject::disconnect(outcome->failed);
            outcome->running = running;
            QMetaObject::invokeMethod(
                Main::context(), [handle] { handle.resume(); }, Qt::QueuedConnection);
        };
        outcome->started = QObject::connect(&process, &QProcess::started, [finish] { finish(true); });
        outcome->failed = QObject::connect(&process, &QProcess::errorOccurred, [finish] { finish(false); });
    }

    bool await_resume() const { return outcome->running; }

private:
    struct Outcome {
        QMetaObject::Connection started;
        QMetaObject::Connection failed;
        bool running = false;
    };

    QProcess& process;
    std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
};

QFuture<PortOwnership::Owner> ownerInBackground(
    std::shared_ptr<const PortLister> lister, int port, std::optional<qint32> child)
{
    return QtConcurrent::run(
        [lister = std::move(lister), port, child] { return PortOwnership::check(*lister, port, child); });
}

} // namespace

QString BrainSidecar::SidecarError::description() const
{
    switch (kind) {
    case Kind::pythonNotFound:
        return QStringLiteral("Python interpreter not found at ") + detail;
    case Kind::brainNotFound:
        return QStringLiteral("Brain source (app/bridge_server.py) not found under ") + detail;
    case Kind::sealBroken:
        return QStringLiteral("Zorvik's files have been modified. Reinstall Zorvik's package. (seal check failed for ")
            + detail + QLatin1Char(')');
    case Kind::envOverrideOnSignedBuild:
        return QStringLiteral("Refusing to run: HALVO_REPO/HALVO_PYTHON cannot redirect a signed Zorvik build.");
    case Kind::sealUndecided:
        return QStringLiteral("Zorvik is still checking its files. Try again in a moment. (seal check unfinished for ")
            + detail + QLatin1Char(')');
    case Kind::launchFailed:
        return detail;
    }
    return detail;
}

std::unique_ptr<BrainSidecar> BrainSidecar::resolved(Settings& settings, Clock& clock)
{
    return resolved(settings, std::make_shared<UnsignedCodeSeal>(), clock);
}

std::unique_ptr<BrainSidecar> BrainSidecar::resolved(
    Settings& settings, std::shared_ptr<const CodeSeal> codeSeal, Clock& clock)
{
    const bool signedBuild = codeSeal->isSignedDistribution();
    BrainLocator::Facts facts;
    facts.env = Env::processEnvironment();
    const QString resources = installedResourceFolder();
    if (QFileInfo(resources).isDir())
        facts.bundleResourceFolder = resources;
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty())
        facts.appSupportFolder = dataHome + QStringLiteral("/Zorvik");
    // The checkout this build came from; in an installed build it names a folder that normally is not there.
    facts.devSourceRoot = QStringLiteral(ZORVIK_DEV_BRAIN_DIR);
    facts.systemPythonCandidates = {QStringLiteral("/usr/local/bin/python3"), QStringLiteral("/usr/bin/python3")};
    facts.isSignedDistribution = signedBuild;
    facts.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
    facts.isExecutable = isExecutableFile;
    facts.currentDirectory = QDir::currentPath();
    return std::make_unique<BrainSidecar>(
        BrainLocator::locate(facts), signedBuild, settings, std::move(codeSeal), resources, clock);
}

BrainSidecar::BrainSidecar(BrainLocation location, bool signedDistribution, Settings& settings,
    std::shared_ptr<const CodeSeal> codeSeal, QString bundlePath, Clock& clock)
    : where(std::move(location))
    , signedBuild(signedDistribution)
    , settings(settings)
    , clock(clock)
{
    if (where.repoSource == Source::bundle || where.pythonSource == Source::bundle)
        bundleSeal = std::make_unique<BundleSeal>(std::move(codeSeal), std::move(bundlePath));
}

BrainSidecar::~BrainSidecar()
{
    *alive = false;
    // Nothing may outlive the application as an orphan holding the brain's port: a brain still running now
    // (stopped but not yet gone, or never stopped) gets a short grace after SIGTERM, then SIGKILL.
    const QList<QProcess*> children = findChildren<QProcess*>(Qt::FindDirectChildrenOnly);
    for (QProcess* child : children) {
        disconnect(child, nullptr, this, nullptr);
        if (child->state() == QProcess::NotRunning)
            continue;
        child->terminate();
        if (!child->waitForFinished(int(teardownGrace.count()))) {
            child->kill();
            child->waitForFinished(int(teardownGrace.count()));
        }
    }
}

QCoro::Task<std::optional<BrainSidecar::SidecarError>> BrainSidecar::start()
{
    if (isRunning() || launching)
        co_return std::nullopt;
    if (!where.brainFound)
        co_return SidecarError::brainNotFound(where.repoRoot);
    if (!where.pythonRunnable)
        co_return SidecarError::pythonNotFound(where.python);
    // The locator never lets an override into a signed build; this is the second lock on that door.
    if (signedBuild && (where.repoSource == Source::env || where.pythonSource == Source::env))
        co_return SidecarError::envOverrideOnSignedBuild();
    if (bundleSeal) {
        const std::weak_ptr<bool> stillHere = alive;
        const std::optional<BundleSeal::Verdict> verdict = co_await bundleSeal->landed(clock, sealWait);
        if (stillHere.expired())
            co_return std::nullopt;
        if (!verdict)
            co_return SidecarError::sealUndecided(bundleSeal->bundlePath());
        if (*verdict == BundleSeal::Verdict::fail)
            co_return SidecarError::sealBroken(bundleSeal->bundlePath());
        // Another start() may have launched while this one waited.
        if (isRunning() || launching)
            co_return std::nullopt;
    }

    QProcess* child = newChild();
    launching = child;
    const std::weak_ptr<bool> stillHere = alive;
    child->start();
    const bool started = co_await Launched(*child);
    if (stillHere.expired())
        co_return std::nullopt;
    if (!started) {
        if (launching == child)
            launching = nullptr;
        const QString reason = child->errorString();
        child->deleteLater();
        co_return SidecarError::launchFailed(reason);
    }
    // A stop() while the launch was under way has already asked this process to terminate; a brain that has
    // already ended again has been reported.
    if (launching != child)
        co_return std::nullopt;
    launching = nullptr;
    process = child;
    co_return std::nullopt;
}

QProcess* BrainSidecar::newChild()
{
    auto* child = new QProcess(this);
    child->setProgram(where.python);
    child->setArguments({QStringLiteral("-m"), QStringLiteral("app.bridge_server")});
    child->setWorkingDirectory(where.repoRoot);
    child->setProcessEnvironment(brainEnvironment());
    // The brain shares the application's standard streams.
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    child->setInputChannelMode(QProcess::ForwardedInputChannel);
    // However the application ends (a crash, SIGKILL), the brain ends with it rather than holding the port and
    // the session token as an orphan: the kernel kills it when the thread that forked it exits. That thread must
    // live as long as the process, so brains are only ever started from the main thread. A parent that died
    // between the fork and arming the signal shows as another parent; the child then ends at once.
    Q_ASSERT(Main::isMainThread());
    child->setChildProcessModifier([parent = ::getpid()] {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(1);
    });
    connect(child, &QProcess::finished, this, [this, child] { childEnded(child); });
    return child;
}

void BrainSidecar::stop()
{
    for (QProcess* child : {process.data(), launching.data()})
        if (child && child->state() != QProcess::NotRunning)
            child->terminate();
    process = nullptr;
    launching = nullptr;
}

void BrainSidecar::childEnded(QProcess* child)
{
    // Only the current process's exit is news (also when it ends before start() has taken it on): a stopped
    // or replaced one ends in silence.
    const bool current = child == process || child == launching;
    if (child == process)
        process = nullptr;
    if (child == launching)
        launching = nullptr;
    child->deleteLater();
    if (current && onUnexpectedExit) {
        const auto report = onUnexpectedExit;
        report();
    }
}

bool BrainSidecar::isRunning() const
{
    return process && process->state() == QProcess::Running;
}

std::optional<qint64> BrainSidecar::processId() const
{
    if (!isRunning())
        return std::nullopt;
    return process->processId();
}

std::optional<QString> BrainSidecar::problem() const
{
    if (bundleSeal && bundleSeal->verdict() == BundleSeal::Verdict::fail)
        return QStringLiteral("Zorvik's files have been modified. Reinstall Zorvik's package.");
    return where.problem();
}

QString BrainSidecar::diagnostics() const
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("[ZorvikApp] brain repo:   %1  (source: %2, found: %3)\n"
                          "[ZorvikApp] brain python: %4  (source: %5, runnable: %6)")
        .arg(where.repoRoot, BrainLocation::rawValue(where.repoSource), flag(where.brainFound), where.python,
            BrainLocation::rawValue(where.pythonSource), flag(where.pythonRunnable));
}

QProcessEnvironment BrainSidecar::brainEnvironment() const
{
    QProcessEnvironment env = Env::processEnvironment();
    // The interpreter's own settings from whoever started us (a PYTHONPATH with a sitecustomize, a
    // PYTHONSTARTUP, another PYTHONHOME …) would run foreign code inside the brain: only ours are set.
    const QStringList names = env.keys();
    for (const QString& name : names)
        if (name.startsWith(QLatin1String("PYTHON")))
            env.remove(name);
    env.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
    // An installed brain's folder belongs to the install: the brain must not write caches into it.
    if (where.repoSource == Source::bundle)
        env.insert(QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1"));
    // The token lives only here and in the client: the application's own environment never carries it.
    env.insert(QStringLiteral("HALVO_BRIDGE_TOKEN"), BrainBridge::sessionToken());
    if (brainPort)
        env.insert(QStringLiteral("HALVO_BRIDGE_PORT"), QString::number(*brainPort));
    if (const auto hold = ShortcutStore::stored(settings, ShortcutStore::Which::hold))
        env.insert(holdEnvKey, *hold);
    if (const auto toggle = ShortcutStore::stored(settings, ShortcutStore::Which::toggle))
        env.insert(toggleEnvKey, *toggle);
    return env;
}

QCoro::Task<PortOwnership::Owner> BrainSidecar::listenerOwner(int port, std::shared_ptr<const PortLister> lister) const
{
    if (!lister)
        lister = std::make_shared<LsofPortLister>();
    std::optional<qint32> child;
    if (const auto pid = processId())
        child = qint32(*pid);
    co_return co_await ownerInBackground(std::move(lister), port, child);
}

QCoro::Task<PortEviction::Outcome> BrainSidecar::evictListener(
    int port, double graceSeconds, std::shared_ptr<const PortLister> lister, Clock& clock)
{
    if (!lister)
        lister = std::make_shared<LsofPortLister>();
    const PortEviction eviction(std::move(lister), clock);
    co_return co_await eviction.evict(port, graceSeconds);
}

QCoro::Task<std::optional<QString>> BrainSidecar::holderProblem(int port, std::shared_ptr<const PortLister> lister)
{
    if (!lister)
        lister = std::make_shared<LsofPortLister>();
    const PortEviction eviction(std::move(lister));
    co_return co_await eviction.holderProblem(port);
}
