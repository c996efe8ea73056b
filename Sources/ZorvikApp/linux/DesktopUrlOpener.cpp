// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/linux/DesktopUrlOpener.h"

#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"

#include <QDesktopServices>
#include <QProcess>

#include <memory>
#include <utility>

// Passes addresses to Qt and folders to an xdg-open process that runs without blocking the caller.
// For a folder, either the end of the process or its failure to start leads to `tell`, which
// reports the result; the process object then deletes itself.
void DesktopUrlOpener::open(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void DesktopUrlOpener::openFolder(const QString& path, std::function<void(bool opened)> done)
{
    auto* opener = new QProcess(Main::context());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QUrl::fromLocalFile(path).toString()});
    // Its complaints go where the application's own lines go; no pipe that a handler could block on.
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    // Shared because both handlers hold a copy of `tell`. The first call swaps the callback for an
    // empty one, so a second finds nothing to call; an empty `done` is skipped likewise.
    const auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto tell = [answer](bool opened) {
        if (const auto once = std::exchange(*answer, nullptr))
            once(opened);
    };
    QObject::connect(opener, &QProcess::finished, opener, [opener, tell](int status, QProcess::ExitStatus how) {
        const bool opened = how == QProcess::NormalExit && status == 0;
        if (!opened)
            Log::write(QStringLiteral("[ZorvikApp] xdg-open could not open the folder (exit status %1)").arg(status));
        tell(opened);
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, tell](QProcess::ProcessError error) {
        // Other errors are left to `finished`: a crash emits both signals.
        if (error != QProcess::FailedToStart)
            return;
        Log::write(QStringLiteral("[ZorvikApp] xdg-open could not be started: ") + Log::escaped(opener->errorString()));
        tell(false);
        opener->deleteLater();
    });
    // Started last, so that both handlers are connected before a signal can come.
    opener->start();
}
