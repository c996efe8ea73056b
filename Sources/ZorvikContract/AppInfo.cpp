// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/AppInfo.h"

#include <cmath>
#include <limits>

// Writes an application record as JSON and reads it back, checking the types of all fields and the
// range of the process id before a record is built.
QJsonObject AppInfo::toJson() const
{
    QJsonObject object {{QStringLiteral("name"), name}, {QStringLiteral("pid"), pid}};
    if (bundleID)
        object.insert(QStringLiteral("bundleID"), *bundleID);
    return object;
}

std::optional<AppInfo> AppInfo::fromJson(const QJsonObject& object)
{
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue bundleID = object.value(QStringLiteral("bundleID"));
    const QJsonValue pid = object.value(QStringLiteral("pid"));
    if (!name.isString() || !pid.isDouble())
        return std::nullopt;
    if (!bundleID.isUndefined() && !bundleID.isNull() && !bundleID.isString())
        return std::nullopt;
    const double number = pid.toDouble();
    // JSON numbers arrive as doubles, so 12.5 and 2147483648 both reach this test and fail. It
    // must come before the cast, since converting an out-of-range double to an integer is
    // undefined.
    if (!std::isfinite(number) || number != std::trunc(number) || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max())
        return std::nullopt;
    AppInfo info {name.toString(), std::nullopt, qint32(number)};
    if (bundleID.isString())
        info.bundleID = bundleID.toString();
    return info;
}
