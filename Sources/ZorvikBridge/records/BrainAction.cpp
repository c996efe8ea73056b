// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/BrainAction.h"

#include "ZorvikBridge/records/JsonRecord.h"

// Reads an action, leaving a missing or null optional field empty but rejecting the whole action
// for a wrong type, such as x given as "12".
std::optional<BrainAction> BrainAction::read(const QJsonValue& value)
{
    JsonRecord record(value);
    BrainAction action {
        .kind = record.requiredString(u"kind"),
        .text = record.strictString(u"text"),
        .combo = record.strictString(u"combo"),
        .x = record.strictNumber(u"x"),
        .y = record.strictNumber(u"y"),
    };
    if (record.failed())
        return std::nullopt;
    return action;
}
