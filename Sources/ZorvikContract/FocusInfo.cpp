// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/FocusInfo.h"

#include "ZorvikContract/ContextJson.h"

// Maps the focused element's record to JSON and back, and compares two records. Absent texts are
// left out when writing, while the editable flag is written in any case.
QJsonObject FocusInfo::toJson() const
{
    QJsonObject object {{QStringLiteral("isEditableText"), isEditableText}};
    ContextJson::insert(object, QStringLiteral("role"), role);
    ContextJson::insert(object, QStringLiteral("value"), value);
    ContextJson::insert(object, QStringLiteral("placeholder"), placeholder);
    return object;
}

std::optional<FocusInfo> FocusInfo::fromJson(const QJsonObject& object)
{
    const auto role = ContextJson::optionalString(object, QStringLiteral("role"));
    const auto editable = ContextJson::boolean(object, QStringLiteral("isEditableText"));
    const auto value = ContextJson::optionalString(object, QStringLiteral("value"));
    const auto placeholder = ContextJson::optionalString(object, QStringLiteral("placeholder"));
    // Tests the outer optionals only, so an element without role, value or placeholder still
    // reads, but "value": 5 or a missing "isEditableText" fails the record.
    if (!role || !editable || !value || !placeholder)
        return std::nullopt;
    return FocusInfo {*role, *editable, *value, *placeholder};
}

// An absent value and an empty one count as different, so a field with no readable text does not
// equal an empty field.
bool operator==(const FocusInfo& a, const FocusInfo& b)
{
    return ContextJson::sameText(a.role, b.role) && a.isEditableText == b.isEditableText
        && ContextJson::sameText(a.value, b.value) && ContextJson::sameText(a.placeholder, b.placeholder);
}
