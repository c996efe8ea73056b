// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/UpdateCheck.h"

#include "ZorvikUpdate/Version.h"

namespace UpdateCheck {

QString comparisonVersion(const QString& build, const QString& shortVersion)
{
    return build.isEmpty() ? shortVersion : build;
}

QString comparisonVersion(const Appcast::Item& item)
{
    return comparisonVersion(item.build, item.shortVersion);
}

Result newest(const QList<Appcast::Item>& items, const QString& currentBuild, const QString& currentShortVersion,
    const QString& systemVersion)
{
    // A missing minimum and an empty one both mean no restriction. Versions compare by component,
    // so system 9.10 satisfies a minimum of 9.9.
    const auto runnable = [&](const Appcast::Item& item) {
        const QString minimum = item.minimumSystemVersion.value_or(QString());
        return minimum.isEmpty() || Version::compare(systemVersion, minimum) >= 0;
    };

    // Points into `items`; the chosen item is copied only when the result is built.
    const Appcast::Item* best = nullptr;
    for (const Appcast::Item& item : items) {
        if (!runnable(item))
            continue;
        // Strictly less, so with builds 41, 42, 42 the first 42 stays.
        if (!best || Version::compare(comparisonVersion(*best), comparisonVersion(item)) < 0)
            best = &item;
    }
    // Strictly greater, so a feed whose newest release equals the running version counts as up to
    // date.
    if (best && Version::compare(comparisonVersion(*best), comparisonVersion(currentBuild, currentShortVersion)) > 0)
        return Result::updateAvailable(*best);
    return Result::upToDate();
}

} // namespace UpdateCheck
