// SPDX-License-Identifier: Apache-2.0

// How long a new wake name takes to learn on the user's machine, and how much memory it takes.
//
//   ./dev bench wake_learn [NAME]          (NAME defaults to "nova")
//
// Learns the name as the application does when the brain sets it: the zorvik-wake-learn tool as a process of its
// own against the build's speech models and negative bank, here on two processors (the first two this benchmark
// may use; the learning itself uses two threads). Prints its progress, then `learn_seconds <wall seconds>`,
// `learn_cpu_seconds <s>` and `learn_peak_mb <largest resident set of the tool>`. Goals: at most 180 s and 500 MB.
#include "ZorvikAudio/wake/WakeClassifier.h"
#include "ZorvikAudio/wake/linux/ProcessNameLearner.h"
#include "ZorvikAudio/wake/linux/WakeModelFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sched.h>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString name = app.arguments().value(1, QStringLiteral("nova")).toLower();
    const WakeModelFolder models = WakeModelFolder::locate();
    if (!models.holdsModels()) {
        std::fprintf(stderr, "wake_learn: %s\n", qPrintable(models.missingReason));
        return 1;
    }
    if (!QFileInfo(models.negativeBank()).isFile()) {
        std::fprintf(stderr, "wake_learn: the build made no negative bank in %s\n", qPrintable(models.path));
        return 1;
    }

    // Two processors, as on a small machine; the tool inherits them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof(allowed), &allowed);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    }
    sched_setaffinity(0, sizeof(two), &two);

    QTemporaryDir out;
    const QString path = out.filePath(name + QStringLiteral(".wake"));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setProgram(ProcessNameLearner::locateProgram());
    tool.setArguments({QStringLiteral("name"), name, QStringLiteral("--models"), models.path, QStringLiteral("--bank"),
        models.negativeBank(), QStringLiteral("--out"), path});
    QElapsedTimer wall;
    wall.start();
    tool.start(QIODevice::ReadOnly);
    if (!tool.waitForStarted()) {
        std::fprintf(stderr, "wake_learn: %s does not start\n", qPrintable(tool.program()));
        return 1;
    }
    int shown = -1;
    while (tool.state() != QProcess::NotRunning) {
        tool.waitForReadyRead(1000);
        while (tool.canReadLine()) {
            const QByteArray line = tool.readLine().trimmed();
            const int percent = int(line.mid(9).toDouble() * 100);
            if (line.startsWith("progress ") && percent / 10 != shown) {
                shown = percent / 10;
                std::fprintf(stderr, "wake_learn: %d %%\n", percent);
            }
        }
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0 || !WakeClassifier::load(path)) {
        std::fprintf(stderr, "wake_learn: the name was not learned\n");
        return 1;
    }
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("learn_seconds %.1f\n", seconds);
    std::printf("learn_cpu_seconds %.1f\n", cpu);
    std::printf("learn_peak_mb %.0f\n", double(usage.ru_maxrss) / 1024);
    return 0;
}
