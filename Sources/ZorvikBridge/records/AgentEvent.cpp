// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/AgentEvent.h"

#include "ZorvikBridge/records/JsonRecord.h"

// Turns one JSON value into an event by wrapping it in a JsonRecord and pulling each field out
// with a lenient reader; the only case that yields nothing is a record that has failed right after
// construction.
std::optional<AgentEvent> AgentEvent::read(const QJsonValue& value)
{
    JsonRecord record(value);
    if (record.failed())
        return std::nullopt;
    // Designated initialisers must follow the declaration order in AgentEvent, so a new field goes
    // in the same position in both places.
    return AgentEvent {
        .type = record.lenientString(u"type"),
        .request = record.lenientOptionalString(u"request"),
        .steps = record.lenientList<AgentStep>(u"steps"),
        .id = record.lenientOptionalString(u"id"),
        .title = record.lenientOptionalString(u"title"),
        .met = record.lenientOptionalBool(u"met"),
        .detail = record.lenientOptionalString(u"detail"),
        .ok = record.lenientOptionalBool(u"ok"),
        .summary = record.lenientOptionalString(u"summary"),
        .name = record.lenientOptionalString(u"name"),
        .label = record.lenientOptionalString(u"label"),
        .app = record.lenientOptionalString(u"app"),
        .url = record.lenientOptionalString(u"url"),
        .on = record.lenientOptionalBool(u"on"),
        .points = record.lenientList<GuidePoint>(u"points"),
    };
}
