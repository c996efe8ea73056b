// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/linux/ProcessHandle.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Through syscall(2): Debian 12's <sys/pidfd.h> declares the wrappers without C linkage.
namespace {

int openPidfd(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int sendSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace

ProcessHandle::ProcessHandle(qint32 pid)
    : processId(pid)
{
    // Zero and negative values name process groups or everybody to kill(2); they are never a process here.
    if (pid <= 0) {
        openProblem = QStringLiteral("%1 is not a process id").arg(pid);
        return;
    }
    fd = openPidfd(pid);
    if (fd < 0 && errno != ESRCH)
        openProblem = QString::fromLocal8Bit(std::strerror(errno));
}

ProcessHandle::~ProcessHandle()
{
    if (fd >= 0)
        ::close(fd);
}

bool ProcessHandle::hasEnded() const
{
    if (fd < 0)
        return true;
    pollfd entry {fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool ProcessHandle::signal(int signal) const
{
    return fd >= 0 && sendSignal(fd, signal) == 0;
}
