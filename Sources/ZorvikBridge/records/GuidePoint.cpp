// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/GuidePoint.h"

#include "ZorvikBridge/records/JsonRecord.h"

// Reads points with a default for each unusable field, and recognises typing targets whatever the
// case of their kind.
bool GuidePoint::isTypeTarget() const
{
    return kind.toLower() == QLatin1String("type");
}

std::optional<GuidePoint> GuidePoint::read(const QJsonValue& value)
{
    JsonRecord record(value);
    if (record.failed())
        return std::nullopt;
    // Only JSON numbers count as coordinates: a screen_x of "40" is absent, which leaves x and y
    // to place the point.
    return GuidePoint {
        .x = record.lenientNumber(u"x", 0),
        .y = record.lenientNumber(u"y", 0),
        .screenX = record.lenientOptionalNumber(u"screen_x"),
        .screenY = record.lenientOptionalNumber(u"screen_y"),
        .label = record.lenientString(u"label"),
        .kind = record.lenientString(u"kind", QStringLiteral("point")),
    };
}
