// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// A snapshot of both shortcut taps, the arming state and the two permissions, kept for people investigating
// why the shortcuts do not work (hotkey.json holds the latest, hotkey.log one line per snapshot).
struct HotkeyDiagnostics {
    struct TapState {
        bool bound = false;
        std::optional<QString> glyphs;
        std::optional<QString> spec;
        bool created = false;
        bool enabled = false;
        qint64 events = 0;
        qint64 presses = 0;
        qint64 releases = 0;
        std::optional<double> secondsSinceLastEvent;

        // A shortcut with no binding (or no tap).
        static TapState unbound() { return {}; }
        // "unbound", "refused", "live" or "dead".
        QString verdict() const;
        QJsonObject json() const;

        bool operator==(const TapState&) const = default;
    };

    QString at;
    bool armed = false;
    QString stage;
    qint64 attempts = 0;
    TapState hold;
    TapState toggle;
    bool accessibility = false;
    QString inputMonitoring;
    QString event;
    std::optional<QString> missingPermission;

    // ISO 8601 in UTC with milliseconds: 2025-01-31T09:05:07.123Z.
    static QString timestamp(const QDateTime& time);
    // What a tap in this state lacks (an X11 session, or the X server's RECORD extension), if anything.
    static std::optional<QString> missingPermissionFor(
        bool accessibility, const QString& inputMonitoring, bool created, bool enabled);

    QString logLine() const;
    // Pretty-printed with sorted keys; absent members are left out. "{}" when the record cannot be encoded.
    QString jsonText() const;

    bool operator==(const HotkeyDiagnostics&) const = default;
};
