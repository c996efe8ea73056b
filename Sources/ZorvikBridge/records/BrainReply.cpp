// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/BrainReply.h"

#include "ZorvikBridge/records/JsonRecord.h"

// Reads a reply field by field, so a list with one unreadable element becomes empty while the text
// and the other list survive: two good actions and one without a kind give no actions.
std::optional<BrainReply> BrainReply::read(const QJsonValue& value)
{
    JsonRecord record(value);
    if (record.failed())
        return std::nullopt;
    return BrainReply {
        .reply = record.lenientString(u"reply"),
        .state = record.lenientString(u"state", QStringLiteral("speaking")),
        .actions = record.lenientList<BrainAction>(u"actions").value_or(QList<BrainAction> {}),
        .points = record.lenientList<GuidePoint>(u"points").value_or(QList<GuidePoint> {}),
        .spoken = record.lenientBool(u"spoken", false),
    };
}
