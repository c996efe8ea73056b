// SPDX-License-Identifier: Apache-2.0
// What the brain's pages cost in memory, and whether it comes back when they close: this process's memory and
// the web engine's helper processes (renderers, zygotes) at rest, with the agent screen's window and the agent dock
// showing the stand-in brain's pages, and after both are closed, over several rounds. Memory is reported twice:
// resident (every page in memory, the libraries' code included, which the kernel may drop and read back at will)
// and private dirty (what only this process holds and nothing could read back).
//
//   web_memory [rounds]      (default 3)
//
// Prints one line per state, then `web_memory_rest_mb`, `web_memory_open_mb` (the first round) and
// `web_memory_closed_mb` (after the last round), each as resident and private dirty, `web_memory_helpers_closed`,
// and last `web_memory_score <closed − rest resident MB> <closed − rest private dirty MB> <helpers left>`.
#include "Bridge/StandInBrain.h"
#include "ZorvikHUD/dock/AgentDock.h"
#include "ZorvikHUD/screens/BrainProfile.h"
#include "ZorvikHUD/screens/ScreenWindow.h"
#include "ZorvikHUD/screens/WebEngineGraphics.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A field of /proc/self/smaps_rollup, in megabytes.
double rollup(const QByteArray& field)
{
    for (const QByteArray& line : readProc(QStringLiteral("/proc/self/smaps_rollup")).split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

qint64 parentOf(qint64 pid)
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The web engine's processes that descend from this one.
int helperProcesses()
{
    const qint64 self = QCoreApplication::applicationPid();
    int count = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == self || !readProc(QStringLiteral("/proc/%1/comm").arg(pid)).startsWith("QtWebEngine"))
            continue;
        for (qint64 up = parentOf(pid); up > 1; up = parentOf(up)) {
            if (up == self) {
                ++count;
                break;
            }
        }
    }
    return count;
}

struct Figures {
    double resident = 0;
    double privateDirty = 0;
    int helpers = 0;
};

// The state after the event loop has run for `seconds`, so that what was let go has gone.
Figures settled(double seconds)
{
    QTest::qWait(int(seconds * 1000));
    return {rollup("Rss"), rollup("Private_Dirty"), helperProcesses()};
}

void report(const QString& state, const Figures& figures)
{
    std::printf("%-22s resident %6.1f MB, private dirty %6.1f MB, %d helper process(es)\n", qPrintable(state),
        figures.resident, figures.privateDirty, figures.helpers);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The web engine's sandbox cannot start as root.
    if (::getuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    WebEngineGraphics::deferStart();
    QApplication app(argc, argv);
    WebEngineGraphics::endDeferral();

    StandInBrain brain(QStringLiteral("bench"));
    if (!brain.start()) {
        std::fprintf(stderr, "web_memory: the stand-in brain did not start\n");
        return 1;
    }
    ScreenBridge::setTokenProvider([] { return QStringLiteral("bench"); });
    const QUrl base(brain.baseUrl());

    const Figures rest = settled(3);
    report(QStringLiteral("rest"), rest);
    Figures firstOpen;
    Figures closed;
    for (int round = 1; round <= rounds; ++round) {
        auto screen = std::make_unique<ScreenWindow>(QStringLiteral("agent"), base, QSize(860, 720),
            ScreenBridge::OnEffects([](const ScreenBridge::Effects&) {}), ScreenWindow::OnClosed());
        screen->show();
        auto dock = std::make_unique<AgentDock>();
        dock->configure(brain.port(), QStringLiteral("/dock"));
        dock->show();
        QElapsedTimer waited;
        waited.start();
        while (!dock->isLoaded() && waited.elapsed() < 60'000)
            QTest::qWait(50);
        const Figures open = settled(3);
        report(QStringLiteral("round %1: both open").arg(round), open);
        if (round == 1)
            firstOpen = open;

        screen->close();
        screen.reset();
        dock.reset();
        waited.restart();
        while (BrainProfile::current() && waited.elapsed() < 30'000)
            QTest::qWait(50);
        closed = settled(5);
        report(QStringLiteral("round %1: both closed").arg(round), closed);
    }
    std::printf("web_memory_rest_mb %.1f %.1f\nweb_memory_open_mb %.1f %.1f\nweb_memory_closed_mb %.1f %.1f\n"
                "web_memory_helpers_closed %d\nweb_memory_score %.1f %.1f %d\n",
        rest.resident, rest.privateDirty, firstOpen.resident, firstOpen.privateDirty, closed.resident,
        closed.privateDirty, closed.helpers, closed.resident - rest.resident, closed.privateDirty - rest.privateDirty,
        closed.helpers);
    return 0;
}
