// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/PermissionStatus.h"

#include "ZorvikContract/ContextJson.h"

// Writes the two permission flags as JSON and reads them back.
QJsonObject PermissionStatus::toJson() const
{
    return {{QStringLiteral("accessibility"), accessibility}, {QStringLiteral("screenRecording"), screenRecording}};
}

std::optional<PermissionStatus> PermissionStatus::fromJson(const QJsonObject& object)
{
    const auto accessibility = ContextJson::boolean(object, QStringLiteral("accessibility"));
    const auto screenRecording = ContextJson::boolean(object, QStringLiteral("screenRecording"));
    // A missing flag fails the record instead of reading as false, so "not stated" is not mistaken
    // for "denied".
    if (!accessibility || !screenRecording)
        return std::nullopt;
    return PermissionStatus {*accessibility, *screenRecording};
}
