// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/PortEviction.h"

#include "ZorvikKit/Log.h"
#include "ZorvikKit/Text.h"
#include "ZorvikLaunch/linux/ProcFs.h"
#include "ZorvikLaunch/linux/ProcessHandle.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Frees a port by signalling only listeners judged to be this user's brain, and reports the others
// instead. A survey on the thread pool lists the port, opens a handle for each pid, reads its
// process table entry and sorts it into target, foreign or unreadable. evict signals the targets
// through those same handles, waits out the grace period and lists the port again; holderProblem
// stops after the survey.
constexpr qsizetype commandLineShown = 160;

// One listener found on the port, inspected through a handle that pins its identity.
struct Holder {
    qint32 pid = 0;
    // Shared because holders are copied between lists while a ProcessHandle cannot be copied; the
    // descriptor closes with the last copy.
    std::shared_ptr<ProcessHandle> handle;
    // Starts as unreadable, so a failing branch of survey only fills in detail and the listener is
    // left alone.
    enum class Kind { target, foreign, unreadable } kind = Kind::unreadable;
    QString detail; // the command line (foreign) or the reason (unreadable), for the log
};

// When unknown is set the port could not be listed and holders is empty, which must not be read as
// a free port.
struct Survey {
    std::optional<QString> unknown;
    QList<Holder> holders;
};

// Cuts before escaping, so the limit counts raw characters and cannot split an escape.
QString shownCommandLine(const QStringList& arguments)
{
    return Log::escaped(Text::prefix(arguments.join(QLatin1Char(' ')), commandLineShown));
}

// The order per pid matters: open the handle, read the details, then check that the handle's
// process still runs. Listeners that ended on the way are dropped, since they no longer hold the
// port.
Survey survey(const PortLister& lister, const ProcFs& procFs, int port, qint32 ownPid, uint ownUid)
{
    const PortListeners::Answer answer = lister.listeners(port);
    if (answer.kind == PortListeners::Answer::Kind::unknown)
        return {answer.reason, {}};
    Survey out;
    for (const qint32 pid : answer.pids) {
        // The application may itself listen on the port, and it must neither be signalled nor
        // reported.
        if (pid == ownPid)
            continue;
        Holder holder;
        holder.pid = pid;
        holder.handle = std::make_shared<ProcessHandle>(pid);
        if (!holder.handle->isOpen()) {
            if (holder.handle->problem().isEmpty())
                continue; // exited since the listing
            holder.detail = holder.handle->problem();
            out.holders.append(holder);
            continue;
        }
        const ProcFs::Reading reading = procFs.read(pid);
        // Read first, then make sure the handle's process is still there: only then do the details belong
        // to it and not to a newcomer that inherited the pid.
        if (holder.handle->hasEnded())
            continue;
        switch (reading.status) {
        // The handle says the process is alive, yet the table has no entry for it. Without details
        // it cannot be judged, so it stays unreadable.
        case ProcFs::Reading::Status::gone:
            holder.detail = QStringLiteral("no process table entry under %1").arg(procFs.root());
            break;
        case ProcFs::Reading::Status::unreadable:
            holder.detail = reading.problem;
            break;
        case ProcFs::Reading::Status::read:
            holder.detail = shownCommandLine(reading.info->arguments);
            holder.kind = PortEviction::judge(*reading.info, ownUid) == PortEviction::Verdict::evict
                ? Holder::Kind::target
                : Holder::Kind::foreign;
            break;
        }
        out.holders.append(holder);
    }
    return out;
}

// The blocking steps, on the thread pool. Kept out of the coroutine body: each closure owns its inputs.
QFuture<Survey> surveyInBackground(
    std::shared_ptr<const PortLister> lister, QString procRoot, int port, qint32 ownPid, uint ownUid)
{
    return QtConcurrent::run([lister = std::move(lister), procFs = ProcFs(std::move(procRoot)), port, ownPid, ownUid] {
        return survey(*lister, procFs, port, ownPid, ownUid);
    });
}

QFuture<PortListeners::Answer> listInBackground(std::shared_ptr<const PortLister> lister, int port)
{
    return QtConcurrent::run([lister = std::move(lister), port] { return lister->listeners(port); });
}

} // namespace

PortEviction::PortEviction(std::shared_ptr<const PortLister> lister, Clock& clock, QString procRoot)
    : lister(std::move(lister))
    , clock(clock)
    , procRoot(std::move(procRoot))
{
}

QString PortEviction::holderSentence(int port)
{
    return QStringLiteral("Another program is using Zorvik's port %1. Quit it, then choose Retry.").arg(port);
}

bool PortEviction::isBrainCommandLine(const QStringList& arguments)
{
    // Reads the interpreter's options the way it does, up to the module it runs: clustered flags ("-um"),
    // options with a value ("-W ignore", "-Xdev"), and a script or "-c" that ends the options.
    const QString module = QStringLiteral("app.bridge_server");
    // Starts at 1 because argument 0 is the program. For "python3 -um app.bridge_server" the inner
    // loop passes over u, finds m with nothing behind it, and compares the next argument, which
    // matches.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A script path, "-" for standard input and "--" all end the options, so a later "-m"
        // would belong to the script and not to the interpreter.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-") || argument == QLatin1String("--"))
            return false;
        if (argument.startsWith(QLatin1String("--"))) {
            // This long option takes its value as a separate argument, which must be skipped or it
            // would look like a script path.
            if (argument == QLatin1String("--check-hash-based-pycs"))
                ++i;
            continue;
        }
        for (qsizetype at = 1; at < argument.size(); ++at) {
            const QChar flag = argument.at(at);
            const QString rest = argument.mid(at + 1);
            // The module may be attached ("-mapp.bridge_server") or follow as its own argument.
            // With a trailing "-m", value() yields an empty string past the end, which does not
            // match.
            if (flag == QLatin1Char('m'))
                return (rest.isEmpty() ? arguments.value(i + 1) : rest) == module;
            if (flag == QLatin1Char('c'))
                return false;
            if (flag == QLatin1Char('W') || flag == QLatin1Char('X')) {
                // "-W ignore" keeps its value in the next argument, so that one is skipped; in
                // "-Xdev" the rest of this argument is the value. Either way no more flags follow
                // here.
                if (rest.isEmpty())
                    ++i;
                break;
            }
        }
    }
    return false;
}

PortEviction::Verdict PortEviction::judge(const ProcessInfo& process, uint ownUid)
{
    // Both ids must match: with own uid 1000, a process with real id 1000 and effective id 0 is
    // foreign.
    const bool sameUser = process.realUid == ownUid && process.effectiveUid == ownUid;
    return sameUser && isBrainCommandLine(process.arguments) ? Verdict::evict : Verdict::foreign;
}

// Uses the same survey as evict, so both judge listeners by the same rules. The handles are closed
// again without a signal.
QCoro::Task<std::optional<QString>> PortEviction::holderProblem(int port) const
{
    const Survey found = co_await surveyInBackground(lister, procRoot, port, qint32(::getpid()), ::getuid());
    const bool foreign = std::any_of(found.holders.begin(), found.holders.end(),
        [](const Holder& holder) { return holder.kind != Holder::Kind::target; });
    if (foreign)
        co_return holderSentence(port);
    co_return std::nullopt;
}

QCoro::Task<PortEviction::Outcome> PortEviction::evict(int port, double graceSeconds) const
{
    const qint32 ownPid = qint32(::getpid());
    const Survey found = co_await surveyInBackground(lister, procRoot, port, ownPid, ::getuid());
    if (found.unknown) {
        Log::write(QStringLiteral("[ZorvikApp] cannot see who holds port %1 — not claiming it is free").arg(port));
        // The default outcome is not free and carries no problem, because no particular listener
        // can be blamed.
        co_return Outcome {};
    }

    // Targets and problem are gathered independently: when a brain and a foreign process share the
    // port, the brain is still evicted and the sentence is still returned.
    QList<Holder> targets;
    std::optional<QString> problem;
    for (const Holder& holder : found.holders) {
        switch (holder.kind) {
        case Holder::Kind::target:
            targets.append(holder);
            break;
        case Holder::Kind::foreign:
            Log::write(QStringLiteral("[ZorvikApp] port %1 is held by pid %2 (%3), which is not a Zorvik brain of "
                                      "this user — leaving it alone")
                           .arg(port)
                           .arg(holder.pid)
                           .arg(holder.detail));
            problem = holderSentence(port);
            break;
        case Holder::Kind::unreadable:
            // A foreign holder's detail was already escaped by shownCommandLine; this reason is
            // raw, so it is escaped here.
            Log::write(QStringLiteral("[ZorvikApp] cannot inspect pid %1 on port %2 (%3) — leaving it alone")
                           .arg(holder.pid)
                           .arg(port)
                           .arg(Log::escaped(holder.detail)));
            problem = holderSentence(port);
            break;
        }
    }
    // Nothing to signal, so no second listing is needed: no holders left gives a free port, and a
    // holder left alone gives false with the sentence.
    if (targets.isEmpty())
        co_return Outcome {!problem, problem};

    for (const Holder& target : targets) {
        Log::write(
            QStringLiteral("[ZorvikApp] evicting orphaned brain: SIGTERM pid %1 on port %2").arg(target.pid).arg(port));
        // The result is not needed: a target that has already ended drops out at the next hasEnded
        // check, and one that remains meets SIGKILL.
        target.handle->signal(SIGTERM);
    }

    // The deadline is tested before the first wait, so a grace of zero kills at once.
    const Clock::TimePoint deadline = clock.now() + Clock::seconds(graceSeconds);
    QList<Holder> survivors = targets;
    // Polls every 100 ms until all targets have ended or the deadline passes. With a grace of 0.25
    // s the waits end at about 100, 200 and 300 ms, and SIGKILL goes out after the third.
    for (;;) {
        if (clock.now() < deadline) {
            co_await clock.sleep(100ms);
            survivors.removeIf([](const Holder& holder) { return holder.handle->hasEnded(); });
            if (survivors.isEmpty())
                break;
        } else {
            for (const Holder& survivor : survivors) {
                Log::write(
                    QStringLiteral("[ZorvikApp] pid %1 ignored SIGTERM — escalating to SIGKILL").arg(survivor.pid));
                survivor.handle->signal(SIGKILL);
            }
            // SIGKILL takes effect asynchronously, so the kernel gets a moment to end the
            // processes and close their sockets before the port is listed again.
            co_await clock.sleep(200ms);
            break;
        }
    }

    // The end of the targets does not prove the port free, since another process may have taken it
    // meanwhile. Only a new listing decides.
    const PortListeners::Answer again = co_await listInBackground(lister, port);
    if (again.kind == PortListeners::Answer::Kind::unknown) {
        Log::write(QStringLiteral("[ZorvikApp] killed the squatters on port %1 but cannot re-check it").arg(port));
        co_return Outcome {false, problem};
    }
    // An empty list counts as free, and so does one that names only the application itself.
    const bool free = std::all_of(again.pids.begin(), again.pids.end(), [&](qint32 pid) { return pid == ownPid; });
    co_return Outcome {free, problem};
}
