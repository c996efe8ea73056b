// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// A place for the overlay cursor to point at. With both absolute coordinates present the point sits there;
// otherwise x and y are fractions of the screen under the pointer.
struct GuidePoint {
    double x = 0;
    double y = 0;
    std::optional<double> screenX {}; // JSON "screen_x"
    std::optional<double> screenY {}; // JSON "screen_y"
    QString label {};
    QString kind = QStringLiteral("point");

    // A point where text is about to be typed: the cursor rings it with a caret.
    bool isTypeTarget() const;

    // Fails only for a value that is not an object; bad fields take their defaults.
    static std::optional<GuidePoint> read(const QJsonValue& value);

    // All six fields equal, numbers as floating-point values (so NaN equals nothing).
    bool operator==(const GuidePoint&) const = default;
};
