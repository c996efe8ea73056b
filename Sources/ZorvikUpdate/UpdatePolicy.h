// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikUpdate/UpdateCheck.h"

#include <QDateTime>
#include <QString>

#include <optional>

// When a quiet update check is due, and which answers it shows.
class UpdatePolicy {
public:
    explicit UpdatePolicy(double interval)
        : interval(interval)
    {
    }

    // Never on the first launch; otherwise when no check was ever answered, when the last one lies in the
    // future (the clock was set back), or when at least `interval` seconds have passed since it.
    bool shouldCheck(const std::optional<QDateTime>& lastCheck, bool isFirstLaunch, const QDateTime& now) const;

    // Only an offered update, and only when it is newer than the version the user chose to skip.
    bool shouldAnnounce(const UpdateCheck::Result& result, const std::optional<QString>& skippedBuild) const;

    // The least time between two quiet checks, in seconds.
    double interval;
};
