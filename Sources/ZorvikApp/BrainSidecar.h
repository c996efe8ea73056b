// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/BundleSeal.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikLaunch/BrainLocation.h"
#include "ZorvikLaunch/PortEviction.h"
#include "ZorvikLaunch/PortOwnership.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>

class CodeSeal;
class PortLister;
class QProcess;
class Settings;

// Owns the brain process: finds the brain and its interpreter once, checks a brain shipped inside the
// application bundle, launches the brain with this launch's session token and the user's shortcuts in its
// environment, stops it, and reports an exit nobody asked for. Main thread only.
//
// Every exit report belongs to the process it came from: the late exit of a process that was stopped or
// replaced is silent and never touches the process launched after it. Destroying the supervisor ends every
// brain it launched (see `teardownGrace`).
class BrainSidecar : public QObject {
public:
    // Why `start()` did not launch.
    class SidecarError {
    public:
        enum class Kind {
            pythonNotFound,
            brainNotFound,
            sealBroken,
            envOverrideOnSignedBuild,
            sealUndecided, // the bundle's check had not finished within the wait
            launchFailed, // the system could not start the interpreter; `detail` is its own message
        };

        static SidecarError pythonNotFound(QString path) { return {Kind::pythonNotFound, std::move(path)}; }
        static SidecarError brainNotFound(QString path) { return {Kind::brainNotFound, std::move(path)}; }
        static SidecarError sealBroken(QString bundle) { return {Kind::sealBroken, std::move(bundle)}; }
        static SidecarError envOverrideOnSignedBuild() { return {Kind::envOverrideOnSignedBuild, {}}; }
        static SidecarError sealUndecided(QString bundle) { return {Kind::sealUndecided, std::move(bundle)}; }
        static SidecarError launchFailed(QString reason) { return {Kind::launchFailed, std::move(reason)}; }

        Kind kind;
        QString detail; // a path, or the system's reason

        // The text logged wherever the error is printed.
        QString description() const;
        bool operator==(const SidecarError&) const = default;
    };

    // How long `start()` waits for the bundle's check before refusing.
    static constexpr std::chrono::seconds sealWait {5};
    // How long a brain still running when the supervisor is destroyed may take to end after SIGTERM.
    static constexpr std::chrono::milliseconds teardownGrace {500};

    // Finds the brain on this system (the process environment, the install's resources, the user's data
    // folder, the development checkout, the system interpreters) and builds the supervisor; starts nothing.
    static std::unique_ptr<BrainSidecar> resolved(Settings& settings, Clock& clock = Clock::system());
    static std::unique_ptr<BrainSidecar> resolved(
        Settings& settings, std::shared_ptr<const CodeSeal> codeSeal, Clock& clock = Clock::system());

    // Starts the bundle's check at once when the brain folder or the interpreter comes from the bundle at
    // `bundlePath`. `settings` holds the stored shortcuts, read at every start.
    BrainSidecar(BrainLocation location, bool signedDistribution, Settings& settings,
        std::shared_ptr<const CodeSeal> codeSeal, QString bundlePath, Clock& clock = Clock::system());
    ~BrainSidecar() override;

    const BrainLocation& location() const { return where; }
    bool signedDistribution() const { return signedBuild; }
    // The bundle's check, present when part of the brain comes from the bundle.
    const BundleSeal* seal() const { return bundleSeal.get(); }

    // Launches the brain unless it runs or is being launched. Refusals and launch failures come back as a
    // SidecarError; nothing comes back when the brain was launched or already ran. While the bundle's check is
    // undecided it waits for it (at most `sealWait`) without blocking the main thread.
    QCoro::Task<std::optional<SidecarError>> start();
    // Asks a running brain to terminate and forgets it at once; its exit will not be reported.
    void stop();

    bool isRunning() const;
    // The running brain's process id.
    std::optional<qint64> processId() const;

    // The user-facing reason the brain cannot run: a bundle whose check failed, then the location's problem.
    // A check still running is no reason.
    std::optional<QString> problem() const;
    // Two log lines: where the brain folder and the interpreter were found.
    QString diagnostics() const;
    // The environment the brain is started with.
    QProcessEnvironment brainEnvironment() const;
    // The port the brain is told to bind (HALVO_BRIDGE_PORT); unset: the inherited variable passes through.
    void setBrainPort(int port) { brainPort = port; }

    // Called on the main thread when the brain exits although nobody stopped it.
    void setOnUnexpectedExit(std::function<void()> callback) { onUnexpectedExit = std::move(callback); }

    // Whether the process listening on `port` is this brain or one of its descendants. Lists the port on the
    // thread pool.
    QCoro::Task<PortOwnership::Owner> listenerOwner(int port, std::shared_ptr<const PortLister> lister = {}) const;

    // The sentence for the user when `port` is held by a program that is not an orphaned brain (see
    // PortEviction::holderProblem).
    static QCoro::Task<std::optional<QString>> holderProblem(int port, std::shared_ptr<const PortLister> lister = {});

    // Clears `port` of orphaned brains, giving each `graceSeconds` to terminate before it is killed; other
    // listeners are reported and left alone. Awaited on the main thread; the listing runs on the pool.
    static QCoro::Task<PortEviction::Outcome> evictListener(
        int port, double graceSeconds, std::shared_ptr<const PortLister> lister = {}, Clock& clock = Clock::system());

private:
    // A brain process, ready to start, whose exit reaches `childEnded`.
    QProcess* newChild();
    void childEnded(QProcess* child);

    const BrainLocation where;
    const bool signedBuild;
    Settings& settings;
    Clock& clock;
    std::unique_ptr<BundleSeal> bundleSeal;
    QPointer<QProcess> process; // the brain launched last, until stopped or reported as ended
    QPointer<QProcess> launching; // a launch under way
    std::function<void()> onUnexpectedExit;
    std::optional<int> brainPort;
    // Lets a suspended start() notice that the sidecar went away while it waited.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
