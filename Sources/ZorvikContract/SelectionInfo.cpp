// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/SelectionInfo.h"

#include "ZorvikContract/ContextJson.h"

// Writes a selection to JSON and reads it back, keeping an absent member apart from an unreadable
// one. A present range is handed to TextRange in both directions.
QJsonObject SelectionInfo::toJson() const
{
    QJsonObject object;
    ContextJson::insert(object, QStringLiteral("text"), text);
    if (range)
        object.insert(QStringLiteral("range"), range->toJson());
    return object;
}

std::optional<SelectionInfo> SelectionInfo::fromJson(const QJsonObject& object)
{
    const auto text = ContextJson::optionalString(object, QStringLiteral("text"));
    const auto range = ContextJson::optionalObject(object, QStringLiteral("range"));
    // The outer optional is empty when a value cannot be read, which fails the whole object; an
    // empty inner one only means there is no value.
    if (!text || !range)
        return std::nullopt;
    SelectionInfo info {*text, std::nullopt};
    if (*range) {
        info.range = TextRange::fromJson(**range);
        // A range that is present but malformed rejects the selection instead of passing as
        // absent.
        if (!info.range)
            return std::nullopt;
    }
    return info;
}

bool operator==(const SelectionInfo& a, const SelectionInfo& b)
{
    return ContextJson::sameText(a.text, b.text) && a.range == b.range;
}
