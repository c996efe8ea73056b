// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/RealtimeTicket.h"

#include "ZorvikBridge/records/JsonRecord.h"

// Reads a ticket from any object, so an empty one gives an unavailable ticket without a token.
std::optional<RealtimeTicket> RealtimeTicket::read(const QJsonValue& value)
{
    JsonRecord record(value);
    if (record.failed())
        return std::nullopt;
    // The model and voice fallbacks repeat the struct's own defaults; a change to one has to be
    // made in both places to keep them equal.
    return RealtimeTicket {
        .available = record.lenientBool(u"available", false),
        .token = record.lenientOptionalString(u"token"),
        .url = record.lenientString(u"url", defaultUrl()),
        .model = record.lenientString(u"model", QStringLiteral("gpt-realtime")),
        .voice = record.lenientString(u"voice", QStringLiteral("marin")),
        .why = record.lenientOptionalString(u"why"),
        .context = record.lenientOptionalString(u"context"),
    };
}
