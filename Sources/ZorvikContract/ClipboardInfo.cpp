// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/ClipboardInfo.h"

#include "ZorvikContract/ContextJson.h"

// Maps the clipboard record to JSON and back through the ContextJson helpers, and compares two
// records.
QJsonObject ClipboardInfo::toJson() const
{
    QJsonObject object {{QStringLiteral("hasText"), hasText}};
    ContextJson::insert(object, QStringLiteral("text"), text);
    return object;
}

std::optional<ClipboardInfo> ClipboardInfo::fromJson(const QJsonObject& object)
{
    const auto hasText = ContextJson::boolean(object, QStringLiteral("hasText"));
    const auto text = ContextJson::optionalString(object, QStringLiteral("text"));
    // `text` is empty here only when the key has a wrong type; a missing or null text passes as a
    // filled outer optional holding nothing.
    if (!hasText || !text)
        return std::nullopt;
    return ClipboardInfo {*hasText, *text};
}

bool operator==(const ClipboardInfo& a, const ClipboardInfo& b)
{
    return a.hasText == b.hasText && ContextJson::sameText(a.text, b.text);
}
