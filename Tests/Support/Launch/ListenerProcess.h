// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QProcess>
#include <QTemporaryDir>

// A real process listening on a free loopback port, for tests of who holds a port. As a brain it is started
// the way the brain is ("python3 -m app.bridge_server" from a folder of its own); otherwise it is some other
// program ("python3 -c …"). It can ignore SIGTERM, and it can run as the child of a launcher shell (then
// `pid()` is the launcher's and `listenerPid()` the listener's).
class ListenerProcess {
public:
    enum class Role { brain, otherProgram };
    struct Options {
        bool ignoresTerminate = false;
        bool underLauncher = false;
    };

    explicit ListenerProcess(Role role);
    ListenerProcess(Role role, Options options);
    ~ListenerProcess(); // kills it
    ListenerProcess(const ListenerProcess&) = delete;
    ListenerProcess& operator=(const ListenerProcess&) = delete;

    // Starts it and waits until it listens (at most 15 s).
    bool start();

    quint16 port() const { return listeningPort; }
    // Kept after the process has ended.
    qint32 pid() const { return startedPid; }
    qint32 listenerPid() const { return reportedPid; }
    bool isRunning() const { return child.state() != QProcess::NotRunning; }
    QProcess& process() { return child; }

private:
    Role role;
    Options options;
    QTemporaryDir folder;
    QProcess child;
    quint16 listeningPort = 0;
    qint32 startedPid = 0;
    qint32 reportedPid = 0;
};
