// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikLaunch/ProcessInfo.h"

#include <QString>

#include <optional>

// Reads the kernel's process table under /proc (or another root, for tests). Reads block briefly: use it off
// the main thread.
class ProcFs {
public:
    struct Reading {
        enum class Status { read, gone, unreadable };
        Status status = Status::gone;
        std::optional<ProcessInfo> info; // read only
        QString problem; // unreadable only: which entry and why, for a log line
    };

    explicit ProcFs(QString root = QStringLiteral("/proc"));

    Reading read(qint32 pid) const;
    // The parent of `pid`; nothing when the process is gone or its entry cannot be read.
    std::optional<qint32> parentOf(qint32 pid) const;

    const QString& root() const { return rootPath; }

private:
    QString entry(qint32 pid, const char* name) const;

    QString rootPath;
};
