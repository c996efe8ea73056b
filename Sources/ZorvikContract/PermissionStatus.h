// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>

#include <optional>

// What the application may do at one moment: read other applications through the accessibility interface,
// and capture the screen.
struct PermissionStatus {
    bool accessibility = false;
    bool screenRecording = false;

    // {"accessibility", "screenRecording"}: Booleans, both required.
    QJsonObject toJson() const;
    static std::optional<PermissionStatus> fromJson(const QJsonObject& object);

    friend bool operator==(const PermissionStatus&, const PermissionStatus&) = default;
};
