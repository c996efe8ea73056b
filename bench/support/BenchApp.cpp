// SPDX-License-Identifier: Apache-2.0

#include "BenchApp.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

// Launches the application as a child process on a prepared home folder, so that a bench can
// measure it from outside by its process id. `start` writes the settings, builds the environment
// and then launches, and `pid` is useful only after it has returned true. The destructor ends the
// child, so the object has to outlive the measurement.
BenchApp::BenchApp(const QProcessEnvironment& env, const QString& logFile)
    : extra(env)
    , logFile(logFile)
{
}

BenchApp::~BenchApp()
{
    if (app.state() == QProcess::NotRunning)
        return;
    app.terminate();
    if (!app.waitForFinished(10'000)) {
        app.kill();
        app.waitForFinished();
    }
}

bool BenchApp::start()
{
    const QString config = home.filePath(QStringLiteral(".config"));
    QDir().mkpath(config + QStringLiteral("/Zorvik"));
    {
        // An onboarded user: the first-run gate is open, so the wake phrase and the shortcuts may listen.
        QFile settings(config + QStringLiteral("/Zorvik/Zorvik.conf"));
        if (!home.isValid() || !settings.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "bench: no home for the application\n");
            return false;
        }
        // Leaving this block destroys the QFile, which flushes and closes it, so the settings are
        // complete before the application starts.
        settings.write("[General]\nZorvikOnboardingCompleted=true\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("HALVO_REPO"), QStringLiteral(ZORVIK_STAND_IN_BRAIN));
    env.insert(QStringLiteral("HALVO_PYTHON"), QStringLiteral("/usr/bin/python3"));
    // The web engine's sandbox cannot start as root.
    if (::getuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Applied last, so the caller's values win over those above. An empty value removes the
    // variable, even an inherited one: the idle bench unsets HALVO_WAKE_WORD this way.
    for (const QString& name : extra.keys()) {
        if (extra.value(name).isEmpty())
            env.remove(name);
        else
            env.insert(name, extra.value(name));
    }

    app.setProcessEnvironment(env);
    if (logFile.isEmpty())
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    else
        app.setStandardErrorFile(logFile);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.start(QStringLiteral(ZORVIK_EXECUTABLE), {});
    // True means only that the process runs, not that it has settled; callers wait for that
    // themselves.
    if (!app.waitForStarted()) {
        std::fprintf(stderr, "bench: %s did not start\n", ZORVIK_EXECUTABLE);
        return false;
    }
    return true;
}

qint64 BenchApp::pid() const
{
    return app.processId();
}

// Takes a copy because it sorts. An even count averages the middle two: {4, 1, 3, 2} gives (2 + 3)
// / 2 = 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}
