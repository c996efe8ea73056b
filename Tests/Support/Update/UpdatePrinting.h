// SPDX-License-Identifier: Apache-2.0

#pragma once

// Readable values in QCOMPARE failures of update checks.

#include "ZorvikUpdate/UpdateCheck.h"

#include <QTest>

namespace Appcast {

// Formats feed items and check results as text for failed comparisons. Each toString stands in the
// namespace of its argument's type, where QTest finds it by argument-dependent lookup. QTest frees
// the text with delete[], so both functions return heap copies made by QTest::toString or qstrdup,
// never a literal.
inline char* toString(const Item& item)
{
    const auto optional = [](const auto& value) {
        if (!value)
            return QStringLiteral("none");
        // Addresses print bare and strings in quotes, so a present but empty string shows as ""
        // and an absent one as none.
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, QUrl>)
            return value->toString();
        else
            return QLatin1Char('"') + *value + QLatin1Char('"');
    };
    return QTest::toString(QStringLiteral("Item(short \"%1\", build \"%2\", url %3, minimum %4, notes %5)")
                               .arg(item.shortVersion, item.build, optional(item.downloadURL),
                                   optional(item.minimumSystemVersion), optional(item.releaseNotes)));
}

} // namespace Appcast

namespace UpdateCheck {

inline char* toString(const Result& result)
{
    switch (result.kind()) {
    case Result::Kind::updateAvailable:
        return QTest::toString(
            QStringLiteral("updateAvailable(%1 / %2)").arg(result.offered()->shortVersion, result.offered()->build));
    case Result::Kind::upToDate:
        return qstrdup("upToDate");
    case Result::Kind::unknown:
        return qstrdup("unknown");
    }
    return qstrdup("?");
}

} // namespace UpdateCheck
