// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/Nudge.h"

#include "ZorvikBridge/records/JsonRecord.h"

// Builds a nudge only when text and state are both strings; empty ones pass, since only the type
// is checked.
std::optional<Nudge> Nudge::read(const QJsonValue& value)
{
    JsonRecord record(value);
    Nudge nudge {.text = record.requiredString(u"text"), .state = record.requiredString(u"state")};
    if (record.failed())
        return std::nullopt;
    return nudge;
}
