// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QStringList>

// What the process table says about one process.
struct ProcessInfo {
    qint32 pid = 0;
    qint32 parentPid = 0;
    // Clock ticks after boot; tells a process from a later one that got the same pid.
    quint64 startTime = 0;
    uint realUid = 0;
    uint effectiveUid = 0;
    QStringList arguments; // the command line, program first; empty for kernel threads and zombies

    bool operator==(const ProcessInfo&) const = default;
};
