// SPDX-License-Identifier: Apache-2.0

// What the application costs while it waits: the release executable with the stand-in brain, onboarded, nothing
// happening. After it settles, CPU time per wall second over a window, per thread (by thread name), resident memory
// and thread count, with the wake phrase off (HALVO_WAKE_WORD=0) and on. CPU time comes from the scheduler's own
// per-thread accounting (/proc/<pid>/task/<tid>/schedstat, nanoseconds), not from sampling.
//
//   idle [window seconds] [runs]     (default 30 s, 1 run of each; with several runs, the medians are reported)
//
// A first launch, unmeasured, warms the session up.
//
// Prints, per run, each thread's share of one core and how often it woke per second, then `idle_cpu_percent_wake_off
// <x>`, `idle_cpu_percent_wake_on <x>`, `rss_mb <x>` (wake on) and last `idle_score <wake on %> <rss MB>`.
#include "BenchApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ThreadTime {
    QString name;
    qint64 nanoseconds = 0;
    qint64 wakeups = 0; // times the thread went to sleep and was woken again (voluntary context switches)
};

qint64 voluntarySwitches(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(24).trimmed().toLongLong();
    return 0;
}

// CPU time of every live thread of a process, by thread id.
QMap<qint64, ThreadTime> threadTimes(qint64 pid)
{
    QMap<qint64, ThreadTime> times;
    const QString taskFolder = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(taskFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readProc(taskFolder + u'/' + tid + QStringLiteral("/schedstat"));
        if (stat.isEmpty())
            continue;
        ThreadTime time;
        time.nanoseconds = stat.split(' ').value(0).toLongLong();
        time.wakeups = voluntarySwitches(readProc(taskFolder + u'/' + tid + QStringLiteral("/status")));
        time.name = QString::fromUtf8(readProc(taskFolder + u'/' + tid + QStringLiteral("/comm"))).trimmed();
        if (tid.toLongLong() == pid)
            time.name = QStringLiteral("main");
        times.insert(tid.toLongLong(), time);
    }
    return times;
}

qint64 processNanoseconds(qint64 pid)
{
    qint64 total = 0;
    for (const ThreadTime& time : threadTimes(pid))
        total += time.nanoseconds;
    return total;
}

double residentMegabytes(qint64 pid)
{
    for (const QByteArray& line : readProc(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct Measurement {
    double cpuPercent = 0;
    double rssMegabytes = 0;
    int threads = 0;
};

// One run of the application in its own home: settle, then measure a window (and print what it found, unless
// `quiet`).
std::optional<Measurement> measure(bool wakePhrase, int windowSeconds, bool quiet = false)
{
    QProcessEnvironment env;
    // Wake phrase on: the variable is removed, as a user who never set it.
    env.insert(QStringLiteral("HALVO_WAKE_WORD"), wakePhrase ? QString() : QStringLiteral("0"));
    BenchApp app(env);
    if (!app.start())
        return std::nullopt;
    const qint64 pid = app.pid();

    // Settled: at least 10 s after the start (the brain starts, the models load), then a quiet second.
    QElapsedTimer started;
    started.start();
    std::this_thread::sleep_for(10s);
    for (qint64 before = processNanoseconds(pid); started.elapsed() < 60'000;) {
        std::this_thread::sleep_for(1s);
        const qint64 after = processNanoseconds(pid);
        if (after - before < 200'000'000) // under 20 % of a core
            break;
        before = after;
    }

    QElapsedTimer wall;
    const QMap<qint64, ThreadTime> first = threadTimes(pid);
    wall.start();
    std::this_thread::sleep_for(std::chrono::seconds(windowSeconds));
    const QMap<qint64, ThreadTime> last = threadTimes(pid);
    const double seconds = double(wall.nsecsElapsed()) * 1e-9;

    Measurement result;
    result.rssMegabytes = residentMegabytes(pid);
    result.threads = int(last.size());
    // Per thread name: time spent by the threads alive at the end (those born during the window count from zero).
    struct NameTotal {
        qint64 nanoseconds = 0;
        qint64 wakeups = 0;
        int count = 0;
    };
    QMap<QString, NameTotal> byName;
    qint64 total = 0;
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        const qint64 spent = it->nanoseconds - first.value(it.key()).nanoseconds;
        NameTotal& named = byName[it->name];
        named.nanoseconds += spent;
        named.wakeups += it->wakeups - first.value(it.key()).wakeups;
        named.count += 1;
        total += spent;
    }
    // Threads that ended during the window took their time with them; say how many.
    int ended = 0;
    for (auto it = first.cbegin(); it != first.cend(); ++it)
        ended += last.contains(it.key()) ? 0 : 1;
    result.cpuPercent = 100.0 * double(total) * 1e-9 / seconds;

    std::vector<std::pair<qint64, QString>> ranked;
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        ranked.emplace_back(it->nanoseconds, it.key());
    std::sort(ranked.rbegin(), ranked.rend());
    const char* mode = wakePhrase ? "wake_on" : "wake_off";
    if (quiet)
        ranked.clear();
    int asleep = 0;
    for (const auto& [nanoseconds, name] : ranked) {
        const double percent = 100.0 * double(nanoseconds) * 1e-9 / seconds;
        if (percent < 0.001) {
            asleep += byName[name].count;
            continue;
        }
        std::printf("%s thread %-16s x%-2d %6.3f %% %7.1f wakeups/s\n", mode, qPrintable(name), byName[name].count,
            percent, double(byName[name].wakeups) / seconds);
    }
    if (!quiet) {
        std::printf(
            "%s threads %d (asleep all along: %d; ended during the window: %d)\n", mode, result.threads, asleep, ended);
        std::printf("%s cpu_percent %.3f rss_mb %.1f\n", mode, result.cpuPercent, result.rssMegabytes);
        std::fflush(stdout);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int windowSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    // The first launch in a fresh desktop session also pays for what the session starts once (the speech
    // service, caches): it is not measured.
    if (!measure(false, 1, true))
        return 1;
    std::vector<double> off, on, rss;
    for (int run = 0; run < runs; ++run) {
        const auto quiet = measure(false, windowSeconds);
        const auto listening = measure(true, windowSeconds);
        if (!quiet || !listening)
            return 1;
        off.push_back(quiet->cpuPercent);
        on.push_back(listening->cpuPercent);
        rss.push_back(listening->rssMegabytes);
    }
    std::printf("idle_cpu_percent_wake_off %.3f\n", median(off));
    std::printf("idle_cpu_percent_wake_on %.3f\n", median(on));
    std::printf("rss_mb %.1f\n", median(rss));
    std::printf("idle_score %.3f %.1f\n", median(on), median(rss));
    return 0;
}
