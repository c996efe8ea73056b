// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// A kernel handle (pidfd) on one process. Signals sent through it reach that process or nobody: once the
// process is gone its pid may be reused, but the handle never follows the pid to a newcomer.
class ProcessHandle {
public:
    // Opens a handle on the process that holds `pid` at this moment.
    explicit ProcessHandle(qint32 pid);
    ~ProcessHandle();
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    qint32 pid() const { return processId; }
    bool isOpen() const { return fd >= 0; }
    // Why the handle could not be opened; empty when it is open or when there was no such process.
    const QString& problem() const { return openProblem; }

    // True once the process has ended (a zombie waiting for its parent counts as ended: it holds no sockets).
    bool hasEnded() const;
    // Sends `signal`; false when it could not be delivered.
    bool signal(int signal) const;

private:
    qint32 processId;
    int fd = -1;
    QString openProblem;
};
