// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>

#include <optional>

// A rectangle in screen points.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    // {"x", "y", "width", "height"}: numbers, all required. Nothing when a component is not finite (JSON
    // cannot hold it).
    std::optional<QJsonObject> toJson() const;
    static std::optional<Rect> fromJson(const QJsonObject& object);

    // As floating-point numbers: a NaN is never equal, +0 and −0 are.
    friend bool operator==(const Rect&, const Rect&) = default;
};
