// SPDX-License-Identifier: Apache-2.0

// The process entry: the application object, the coordinator, and the event loop.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikApp/SingleInstance.h"
#include "ZorvikApp/UpdatePrompt.h"
#include "ZorvikApp/linux/DisplayCheck.h"
#include "ZorvikHUD/screens/WebEngineGraphics.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Settings.h"
#include "ZorvikUpdate/BundleInfo.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <string_view>

namespace {

// The exit status when another Zorvik of this user runs but does not answer.
constexpr int noAnswerStatus = 1;
// The exit status when there is no desktop to show anything on.
constexpr int noDisplayStatus = 2;

const char* const helpText = R"(Usage: zorvik [--help | --version]

Zorvik is a desktop voice assistant for X11. It lives in the tray, hears its wake phrase or keyboard
shortcuts, and answers through a local brain that it starts and supervises. One Zorvik runs per user:
starting it again shows the one that runs.

  -h, --help     print this help and exit
      --version  print the version and exit

Exit status: 0 when it ran, or when the one that runs was shown; 1 when another Zorvik runs but does not
answer; 2 when there is no X11 display.
)";

// Help and version need no desktop: they are answered before anything else is looked at.
std::optional<int> answerCommandLine(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (argument == "--version") {
            const QVariantMap& keys = BundleInfo::main().infoDictionary;
            const QString version = UpdatePrompt::versionText(
                keys.value(QStringLiteral("CFBundleShortVersionString")).toString(),
                keys.value(QStringLiteral("CFBundleVersion")).toString());
            std::printf("Zorvik %s\n", version.toLocal8Bit().constData());
            return 0;
        }
    }
    return std::nullopt;
}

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
    if (const std::optional<int> status = answerCommandLine(argc, argv))
        return *status;

    // Without a display the toolkit would abort; the user gets the reason in one line instead.
    const std::optional<QByteArray> display
        = qEnvironmentVariableIsSet("DISPLAY") ? std::optional(qgetenv("DISPLAY")) : std::nullopt;
    if (const std::optional<QString> problem = missingDisplay(display)) {
        std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
        return noDisplayStatus;
    }

    // A second Zorvik would fight the first over the brain's port and put a second icon in the tray: it hands
    // over to the first instead.
    SingleInstance instance(SingleInstance::runtimeFolder());
    switch (instance.claim()) {
    case SingleInstance::Claim::first:
    case SingleInstance::Claim::unchecked:
        break;
    case SingleInstance::Claim::handedOver:
        std::printf("Zorvik is already running; it shows itself now.\n");
        return 0;
    case SingleInstance::Claim::noAnswer:
        std::fprintf(stderr, "Zorvik is already running but does not answer.\n");
        return noAnswerStatus;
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

    QObject::connect(&app, &QCoreApplication::aboutToQuit, &coordinator, [&coordinator, &instance] {
        // The lock is held until the process ends; a launch meanwhile waits for it.
        instance.stopListening();
        coordinator.applicationWillTerminate();
    });
    QObject::connect(
        &app, &QGuiApplication::applicationStateChanged, &coordinator, [&coordinator](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                coordinator.applicationDidBecomeActive();
        });
    QTimer::singleShot(0, &coordinator, [&coordinator, &instance] {
        coordinator.applicationDidFinishLaunching();
        instance.listen([&coordinator] { coordinator.launchedAgain(); });
    });

    QApplication::exec();
    return 0;
}
