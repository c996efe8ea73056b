// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContract/Rect.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The frontmost application's focused window.
struct WindowInfo {
    std::optional<QString> title;
    // In screen points.
    std::optional<Rect> frame;

    // {"title": string, "frame": object}, both optional. Nothing when the frame cannot be written.
    std::optional<QJsonObject> toJson() const;
    static std::optional<WindowInfo> fromJson(const QJsonObject& object);

    friend bool operator==(const WindowInfo& a, const WindowInfo& b);
};
