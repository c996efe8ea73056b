// SPDX-License-Identifier: Apache-2.0
#include "ZorvikAudio/wake/linux/ProcessNameLearner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace {

// How often a running tool is looked at for output and for a cancel.
constexpr int pollMilliseconds = 200;
const QString toolName = QStringLiteral("zorvik-wake-learn");

} // namespace

// One run of the tool. Its callbacks are made under `lock`, so that once `cancelled` is set none follows.
struct ProcessNameLearner::Run {
    // Guards the two flags below and is held for as long as a callback runs, so cancel() waits for
    // one already under way to return.
    std::mutex lock;
    bool cancelled = false;
    // Set by finish() in supervise(), whatever the outcome; learn() reads it to find threads it
    // can join without a long wait.
    bool over = false;
    Progress progress;
    Done done;
    int niceness = 0;
    QString program;
};

// Shares the run with its thread and the learner's list, so it stays valid after either is gone.
// Letting go of it does not stop the tool.
class ProcessNameLearner::Handle final : public Learning {
public:
    explicit Handle(std::shared_ptr<Run> run)
        : run(std::move(run))
    {
    }
    // Only sets the flag: the supervising thread sees it on its next pass, normally within one
    // poll interval, and kills the tool there.
    void cancel() override
    {
        std::lock_guard guard(run->lock);
        run->cancelled = true;
    }

private:
    std::shared_ptr<Run> run;
};

ProcessNameLearner::ProcessNameLearner(Setup setup)
    : setup(std::move(setup))
{
}

// Runs are cancelled and waited for one after another, so their waits add up.
ProcessNameLearner::~ProcessNameLearner()
{
    std::lock_guard guard(lock);
    for (auto& [run, thread] : runs) {
        {
            std::lock_guard runGuard(run->lock);
            run->cancelled = true;
        }
        // The last owner may let go of it from a run's own callback.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

QString ProcessNameLearner::locateProgram()
{
    // The directory macro is relative to the application's own: from /usr/bin, "../lib/zorvik" is
    // cleaned to /usr/lib/zorvik/zorvik-wake-learn.
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/'
        + QStringLiteral(ZORVIK_WAKE_LEARN_DIR_FROM_BINDIR) + u'/' + toolName);
    if (QFileInfo(installed).isExecutable())
        return installed;
    return QStringLiteral(ZORVIK_WAKE_LEARN_TOOL);
}

// Gives the first obstacle found, or an empty string when there is none. Nothing is remembered, so
// a tool installed later is noticed on the next call.
QString ProcessNameLearner::unavailableReason() const
{
    if (!QFileInfo(setup.program).isExecutable())
        return QStringLiteral("the name-learning tool is not installed");
    if (!QFileInfo(setup.bank).isFile())
        return QStringLiteral("the negative bank of ordinary speech was not built");
    if (QStandardPaths::findExecutable(setup.synthesizer).isEmpty())
        return QStringLiteral("%1 is not installed").arg(setup.synthesizer);
    return {};
}

std::unique_ptr<WakeClassifiers::Learner::Learning> ProcessNameLearner::learn(
    const QString& name, const QString& path, Progress progress, Done done)
{
    auto run = std::make_shared<Run>();
    run->progress = std::move(progress);
    run->done = std::move(done);
    run->niceness = setup.niceness;
    run->program = setup.program;
    // Passed as a list, without a shell, so a name with spaces or quotes reaches the tool as one
    // argument.
    const QStringList arguments {QStringLiteral("name"), name, QStringLiteral("--models"), setup.models,
        QStringLiteral("--bank"), setup.bank, QStringLiteral("--out"), path};
    std::lock_guard guard(lock);
    // Runs that are over are let go of here.
    for (auto it = runs.begin(); it != runs.end();) {
        bool over = false;
        {
            std::lock_guard runGuard(it->first->lock);
            over = it->first->over;
        }
        if (over && it->second.get_id() != std::this_thread::get_id()) {
            // The join must come before the erase: destroying a std::thread that is still joinable
            // ends the application.
            it->second.join();
            it = runs.erase(it);
        } else {
            ++it;
        }
    }
    // The thread gets its own copies of the shared run and the arguments, and supervise() is
    // static, so it never touches the learner.
    runs.emplace_back(run, std::thread([run, arguments] { supervise(run, arguments); }));
    return std::make_unique<Handle>(run);
}

// Runs on the run's own thread, where the process is created and used with blocking waits, so no
// event loop is needed.
void ProcessNameLearner::supervise(const std::shared_ptr<Run>& run, const QStringList& arguments)
{
    const auto finish = [&run](bool learned, const QString& failure) {
        std::lock_guard guard(run->lock);
        run->over = true;
        if (!run->cancelled && run->done)
            run->done(learned, failure);
    };
    QProcess process;
    process.setProgram(run->program);
    process.setArguments(arguments);
    const int niceness = run->niceness;
    process.setChildProcessModifier([niceness] {
        // In the child, before the tool starts: everything it runs is as nice.
        [[maybe_unused]] const int ignored = ::nice(niceness);
    });
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(5000)) {
        finish(false, QStringLiteral("the name-learning tool did not start (%1)").arg(process.errorString()));
        return;
    }
    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        {
            // Held for the check alone, not for the wait below, so that cancel() is not kept
            // waiting for a poll.
            std::lock_guard guard(run->lock);
            if (run->cancelled)
                break;
        }
        process.waitForReadyRead(pollMilliseconds);
        output += process.readAllStandardOutput();
        // A read can end in mid-line: "progress 0.25\nprog" reports 0.25 and keeps "prog" until
        // the rest arrives.
        for (qsizetype end = output.indexOf('\n'); end >= 0; end = output.indexOf('\n')) {
            const QByteArray line = output.left(end).trimmed();
            output.remove(0, end + 1);
            if (!line.startsWith("progress "))
                continue;
            bool ok = false;
            const double fraction = line.mid(9).toDouble(&ok);
            // Checked again because a cancel may have come during the wait or between two lines.
            std::lock_guard guard(run->lock);
            if (ok && !run->cancelled && run->progress)
                run->progress(std::clamp(fraction, 0.0, 1.0));
        }
    }
    if (process.state() != QProcess::NotRunning) { // cancelled
        process.kill();
        process.waitForFinished(5000);
        // Marks the run as over; with `cancelled` set, `done` is not called.
        finish(false, QStringLiteral("cancelled"));
        return;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        finish(true, {});
        return;
    }
    // The tool says why on its last line of standard error.
    const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
    // Splitting empty output still gives one empty element, so back() is valid and the fallback
    // below applies.
    QString why = QString::fromUtf8(lines.back()).trimmed();
    why.remove(QRegularExpression(QStringLiteral("^") + toolName + QStringLiteral(": ")));
    // A crash replaces whatever the tool wrote; an ordinary failure keeps its message if there is
    // one.
    if (why.isEmpty() || process.exitStatus() != QProcess::NormalExit)
        why = process.exitStatus() == QProcess::NormalExit
            ? QStringLiteral("the name-learning tool failed (exit status %1)").arg(process.exitCode())
            : QStringLiteral("the name-learning tool crashed");
    finish(false, why);
}
