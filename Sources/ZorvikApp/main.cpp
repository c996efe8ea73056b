// SPDX-License-Identifier: Apache-2.0

// The process entry: the application object, the coordinator, and the event loop.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/linux/DisplayCheck.h"
#include "ZorvikHUD/screens/WebEngineGraphics.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Settings.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

// The exit status when there is no desktop to show anything on.
constexpr int noDisplayStatus = 2;

int signalPipe[2] = {-1, -1};

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

// A terminate or interrupt signal ends the application through its event loop, so that the brain is stopped
// as on Quit.
void quitOnTerminationSignals(QApplication& app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action { };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    // Without a display the toolkit would abort; the user gets the reason in one line instead.
    const std::optional<QByteArray> display
        = qEnvironmentVariableIsSet("DISPLAY") ? std::optional(qgetenv("DISPLAY")) : std::nullopt;
    if (const std::optional<QString> problem = missingDisplay(display)) {
        std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
        return noDisplayStatus;
    }

    // The web engine's graphics come up with the first web view, not with the application.
    WebEngineGraphics::deferStart();
    QApplication app(argc, argv);
    WebEngineGraphics::endDeferral();
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvik"));
    QCoreApplication::setApplicationName(QStringLiteral("Zorvik"));
    // The installed desktop entry's id, which desktops use to match the running application with its entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(ZORVIK_APP_ID));
    // A tray application: closing its last window does not end it.
    QApplication::setQuitOnLastWindowClosed(AppCoordinator::applicationShouldTerminateAfterLastWindowClosed());
    quitOnTerminationSignals(app);

    Settings settings(Settings::Storage::User);
    AppCoordinator coordinator(AppCoordinator::production(settings));

    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &coordinator, [&coordinator] { coordinator.applicationWillTerminate(); });
    QObject::connect(
        &app, &QGuiApplication::applicationStateChanged, &coordinator, [&coordinator](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                coordinator.applicationDidBecomeActive();
        });
    QTimer::singleShot(0, &coordinator, [&coordinator] { coordinator.applicationDidFinishLaunching(); });

    QApplication::exec();
    return 0;
}
