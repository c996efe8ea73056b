// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/TextRange.h"

#include "ZorvikContract/ContextJson.h"

// Converts a text range to JSON and back; both numbers must be readable, so a range is read whole
// or not at all, never filled up with the default zeros.
QJsonObject TextRange::toJson() const
{
    return {{QStringLiteral("location"), location}, {QStringLiteral("length"), length}};
}

std::optional<TextRange> TextRange::fromJson(const QJsonObject& object)
{
    const auto location = ContextJson::integer(object, QStringLiteral("location"));
    const auto length = ContextJson::integer(object, QStringLiteral("length"));
    if (!location || !length)
        return std::nullopt;
    return TextRange {*location, *length};
}
