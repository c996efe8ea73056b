// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/Rect.h"

#include "ZorvikContract/ContextJson.h"

#include <cmath>

// Converts a rectangle to and from a JSON object of four numbers, refusing in both directions any
// component that is not finite.
std::optional<QJsonObject> Rect::toJson() const
{
    for (double component : {x, y, width, height}) {
        if (!std::isfinite(component))
            return std::nullopt;
    }
    return QJsonObject {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("width"), width},
        {QStringLiteral("height"), height}};
}

std::optional<Rect> Rect::fromJson(const QJsonObject& object)
{
    const auto x = ContextJson::number(object, QStringLiteral("x"));
    const auto y = ContextJson::number(object, QStringLiteral("y"));
    const auto width = ContextJson::number(object, QStringLiteral("width"));
    const auto height = ContextJson::number(object, QStringLiteral("height"));
    // All four components are required, but their sign and size are not checked: a width of 0 or
    // -5 is accepted.
    if (!x || !y || !width || !height)
        return std::nullopt;
    return Rect {*x, *y, *width, *height};
}
