// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

// What a gesture engine reported, in order, from whichever thread it reported on.
class EngineReports {
public:
    void add(const QString& line)
    {
        std::lock_guard guard(lock);
        lines.append(line);
    }
    QStringList all() const
    {
        std::lock_guard guard(lock);
        return lines;
    }

private:
    mutable std::mutex lock;
    QStringList lines;
};
