// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContract/AppInfo.h"
#include "ZorvikContract/ClipboardInfo.h"
#include "ZorvikContract/FocusInfo.h"
#include "ZorvikContract/PermissionStatus.h"
#include "ZorvikContract/SelectionInfo.h"
#include "ZorvikContract/WindowInfo.h"

#include <QDateTime>
#include <QJsonObject>

#include <optional>

// What the user had in front of them at one moment: the frontmost application, its focused window, the
// focused element and its selection, the clipboard's text, and what the application was allowed to see.
struct ContextSnapshot {
    // Seconds since 2001-01-01 00:00:00 UTC, with fraction.
    double capturedAt = 0;
    std::optional<AppInfo> frontApp;
    std::optional<WindowInfo> window;
    std::optional<FocusInfo> focus;
    std::optional<SelectionInfo> selection;
    std::optional<ClipboardInfo> clipboard;
    PermissionStatus permissions;
    // Whether a screen capture could be taken at that moment.
    bool screenshotAvailable = false;

    // A calendar time as `capturedAt` counts it, and back.
    static double secondsSinceReference(const QDateTime& time);
    static QDateTime dateTime(double secondsSinceReference);

    // Keys are the field names; absent parts are left out. "capturedAt", "permissions" and
    // "screenshotAvailable" are required when reading. Nothing when a number cannot be written (not finite).
    std::optional<QJsonObject> toJson() const;
    static std::optional<ContextSnapshot> fromJson(const QJsonObject& object);

    friend bool operator==(const ContextSnapshot& a, const ContextSnapshot& b);
};
