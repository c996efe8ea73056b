// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"
#include "ZorvikLaunch/PortLister.h"
#include "ZorvikLaunch/ProcessInfo.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// Clears the brain's port of an orphaned brain: one of this user's processes running the brain module, left
// over from an earlier launch. Only such a process is ever signalled; any other listener is reported and
// left alone. Every signal goes through a pidfd taken when the listener was inspected, so a pid that is
// reused in between is never hit.
class PortEviction {
public:
    struct Outcome {
        // Nobody but the application itself listens on the port any more.
        bool portFree = false;
        // For the user, when a listener was left alone because it is not an orphaned brain.
        std::optional<QString> problem;

        bool operator==(const Outcome&) const = default;
    };

    // What eviction makes of one listener.
    enum class Verdict { evict, foreign };

    explicit PortEviction(std::shared_ptr<const PortLister> lister, Clock& clock = Clock::system(),
        QString procRoot = QStringLiteral("/proc"));

    // Asks every orphaned brain on `port` to terminate, kills those still alive after `graceSeconds`, then
    // lists the port again. Awaited on the main thread; listings and process reads run on the thread pool.
    // The object must outlive the returned task.
    QCoro::Task<Outcome> evict(int port, double graceSeconds) const;

    // Looks at who holds `port` without signalling anyone: the sentence for the user when a listener is not an
    // orphaned brain of this user (or cannot be inspected); nothing when each is one, or the port cannot be listed.
    QCoro::Task<std::optional<QString>> holderProblem(int port) const;

    // The sentence shown when a listener is left alone.
    static QString holderSentence(int port);
    // A command line that runs the brain module ("python3 -m app.bridge_server").
    static bool isBrainCommandLine(const QStringList& arguments);
    static Verdict judge(const ProcessInfo& process, uint ownUid);

private:
    std::shared_ptr<const PortLister> lister;
    Clock& clock;
    QString procRoot;
};
