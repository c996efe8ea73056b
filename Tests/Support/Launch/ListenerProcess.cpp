// SPDX-License-Identifier: Apache-2.0

#include "Support/Launch/ListenerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QtDebug>

#include <csignal>

namespace {

// Runs a small Python program as a child process and learns its port and process id from the
// single line it prints. The script binds port 0, so the kernel picks a free port, prints only
// once it listens, then sleeps until a signal ends it. start() builds the command line, launches
// it and parses that line. The destructor relies on the listener's own id, which is known only
// after that line was read.
const char* const script = R"(import os, signal, socket, sys, time
if "--ignore-term" in sys.argv:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen()
print(listener.getsockname()[1], os.getpid(), flush=True)
while True:
    time.sleep(3600)
)";

bool write(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

ListenerProcess::ListenerProcess(Role role)
    : ListenerProcess(role, Options {})
{
}

ListenerProcess::ListenerProcess(Role role, Options options)
    : role(role)
    , options(options)
{
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // Only standard output is piped, so the first line start() reads comes from the script and not
    // from a Python warning.
    child.setStandardErrorFile(QProcess::nullDevice());
}

ListenerProcess::~ListenerProcess()
{
    // A listener under a launcher is not the launcher's to take down with it.
    if (options.underLauncher && reportedPid > 0)
        ::kill(reportedPid, SIGKILL);
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(5000);
    }
}

bool ListenerProcess::start()
{
    QStringList arguments;
    if (role == Role::brain) {
        QDir(folder.path()).mkpath(QStringLiteral("app"));
        if (!write(folder.filePath(QStringLiteral("app/__init__.py")), {})
            || !write(folder.filePath(QStringLiteral("app/bridge_server.py")), script))
            return false;
        child.setWorkingDirectory(folder.path());
        arguments = {QStringLiteral("-m"), QStringLiteral("app.bridge_server")};
    } else {
        arguments = {QStringLiteral("-c"), QString::fromLatin1(script)};
    }
    // This has to follow the -m or -c argument, so that Python leaves it in sys.argv for the
    // script instead of reading it as an option of its own.
    if (options.ignoresTerminate)
        arguments.append(QStringLiteral("--ignore-term"));
    QString program = QStringLiteral("/usr/bin/python3");
    if (options.underLauncher) {
        // The shell stays the parent: it waits for the listener instead of exec-ing it.
        arguments.prepend(program);
        // After sh -c and its command text, the next word becomes $0 (python3) and the rest $@.
        // The quotes hand the multi-line script over as one argument.
        arguments.prepend(QStringLiteral("\"$0\" \"$@\" & wait"));
        arguments.prepend(QStringLiteral("-c"));
        program = QStringLiteral("/bin/sh");
    }
    child.start(program, arguments);
    if (!child.waitForStarted(15000))
        return false;
    startedPid = qint32(child.processId());
    QDeadlineTimer deadline(15000);
    // Output can arrive in pieces, so this loops until a whole line is there; one deadline covers
    // all the waits together.
    while (!child.canReadLine()) {
        if (deadline.hasExpired() || !child.waitForReadyRead(int(deadline.remainingTime()))) {
            qWarning() << "listener did not report its port";
            return false;
        }
    }
    // "40123 711" gives port 40123 and pid 711. A missing or unreadable word converts to 0, which
    // makes start() return false.
    const QList<QByteArray> words = child.readLine().simplified().split(' ');
    listeningPort = quint16(words.value(0).toUInt());
    reportedPid = qint32(words.value(1).toInt());
    return listeningPort != 0 && reportedPid > 0;
}
