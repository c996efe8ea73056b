// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/UpdatePolicy.h"

#include "ZorvikUpdate/Version.h"

bool UpdatePolicy::shouldCheck(
    const std::optional<QDateTime>& lastCheck, bool isFirstLaunch, const QDateTime& now) const
{
    if (isFirstLaunch)
        return false;
    if (!lastCheck)
        return true;
    const qint64 elapsed = lastCheck->msecsTo(now);
    // The interval is in seconds, the elapsed time in milliseconds: 3600 makes a check due from
    // 3,600,000 on.
    return elapsed < 0 || double(elapsed) >= interval * 1000.0;
}

bool UpdatePolicy::shouldAnnounce(const UpdateCheck::Result& result, const std::optional<QString>& skippedBuild) const
{
    if (result.kind() != UpdateCheck::Result::Kind::updateAvailable)
        return false;
    if (!skippedBuild || skippedBuild->isEmpty())
        return true;
    // The kind test above guarantees an offered item. With 42 skipped, 41 and 42 stay quiet and 43
    // is announced.
    return Version::compare(UpdateCheck::comparisonVersion(*result.offered()), *skippedBuild) > 0;
}
