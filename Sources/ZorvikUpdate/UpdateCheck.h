// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikUpdate/Appcast.h"

#include <QList>
#include <QString>

#include <optional>

// Whether the feed offers something newer than what is running.
namespace UpdateCheck {

// The answer of an update check.
class Result {
public:
    enum class Kind {
        updateAvailable, // the feed offers a newer release; `offered()` holds it
        upToDate, // the feed was read and offers nothing newer this system can run
        unknown, // the feed could not be read or held no usable item
    };

    static Result updateAvailable(Appcast::Item item) { return Result(Kind::updateAvailable, std::move(item)); }
    static Result upToDate() { return Result(Kind::upToDate, std::nullopt); }
    static Result unknown() { return Result(Kind::unknown, std::nullopt); }

    Kind kind() const { return which; }
    const std::optional<Appcast::Item>& offered() const { return item; }

    friend bool operator==(const Result&, const Result&) = default;

private:
    Result(Kind which, std::optional<Appcast::Item> item)
        : which(which)
        , item(std::move(item))
    {
    }

    Kind which;
    std::optional<Appcast::Item> item;
};

// The version that stands for a release when versions are compared: its build when it has one, else its
// short version. Whichever field it came from, it is compared the same way.
QString comparisonVersion(const QString& build, const QString& shortVersion);
QString comparisonVersion(const Appcast::Item& item);

// Of the items this system can run (its version at least their minimum), the newest, first one winning a
// tie; `updateAvailable` with it when it is newer than the running version, else `upToDate`.
Result newest(const QList<Appcast::Item>& items, const QString& currentBuild, const QString& currentShortVersion,
    const QString& systemVersion);

} // namespace UpdateCheck
