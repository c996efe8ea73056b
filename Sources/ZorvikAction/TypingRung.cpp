// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/TypingRung.h"

namespace TypingRungs {

// Turns rungs into names and back. fromRawValue() searches allCases by comparing rawValue()
// results, so a new rung needs both a case in the switch and an entry in allCases to survive the
// round trip.
QString rawValue(TypingRung rung)
{
    switch (rung) {
    case TypingRung::setValue:
        return QStringLiteral("setValue");
    case TypingRung::paste:
        return QStringLiteral("paste");
    case TypingRung::keys:
        return QStringLiteral("keys");
    case TypingRung::refuse:
        return QStringLiteral("refuse");
    }
    return {};
}

std::optional<TypingRung> fromRawValue(const QString& raw)
{
    for (TypingRung rung : allCases) {
        if (rawValue(rung) == raw)
            return rung;
    }
    return std::nullopt;
}

} // namespace TypingRungs
