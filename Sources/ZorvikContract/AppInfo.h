// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One running application, as the safety guard and the context records see it. On Linux the bundle
// identifier is the application's desktop-file id, or its WM_CLASS instance when it names none.
struct AppInfo {
    QString name;
    std::optional<QString> bundleID;
    qint32 pid = 0;

    // {"name": string, "bundleID": string (left out when absent), "pid": integer within 32 bits}. A null
    // "bundleID" reads as absent; a missing or mistyped "name" or "pid", or a "pid" beyond 32 bits, fails.
    QJsonObject toJson() const;
    static std::optional<AppInfo> fromJson(const QJsonObject& object);

    friend bool operator==(const AppInfo&, const AppInfo&) = default;
};
