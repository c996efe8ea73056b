// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/HotkeyDiagnostics.h"

#include "ZorvikAudio/AudioLog.h"
#include "ZorvikKit/DesktopSession.h"

#include <QJsonDocument>

#include <cmath>

// Turns a snapshot of the two shortcut taps into one log line and a JSON document. The log line
// sums up each tap as a verdict, tested in the order bound, created, enabled, while the JSON
// carries the raw fields. missingPermissionFor works from its arguments alone and neither output
// calls it: both print the missingPermission member as it stands, so it must be filled in
// beforehand.
QString HotkeyDiagnostics::TapState::verdict() const
{
    if (!bound)
        return QStringLiteral("unbound");
    if (!created)
        return QStringLiteral("refused");
    return enabled ? QStringLiteral("live") : QStringLiteral("dead");
}

QJsonObject HotkeyDiagnostics::TapState::json() const
{
    QJsonObject object {
        {"bound", bound},
        {"created", created},
        {"enabled", enabled},
        {"events", events},
        {"presses", presses},
        {"releases", releases},
    };
    // Only a missing value is left out; zero seconds is still written. The six members above are
    // present even for an unbound tap.
    if (glyphs)
        object.insert("glyphs", *glyphs);
    if (spec)
        object.insert("spec", *spec);
    if (secondsSinceLastEvent)
        object.insert("secondsSinceLastEvent", *secondsSinceLastEvent);
    return object;
}

// Converting to UTC first is what produces the trailing Z; Qt writes a local time without any
// offset.
QString HotkeyDiagnostics::timestamp(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

std::optional<QString> HotkeyDiagnostics::missingPermissionFor(
    bool accessibility, const QString& inputMonitoring, bool created, bool enabled)
{
    if (enabled)
        return std::nullopt;
    // "accessibility" is whether an X11 server can be reached, "inputMonitoring" whether it can record keys.
    if (!created)
        return accessibility ? DesktopSession::recordExtension : DesktopSession::x11Session;
    // The tap exists but is not enabled. Only the exact text "granted" rules out the extension.
    return inputMonitoring == QLatin1String("granted") ? DesktopSession::x11Session : DesktopSession::recordExtension;
}

QString HotkeyDiagnostics::logLine() const
{
    QString line = at + QStringLiteral("  ") + event;
    line += QStringLiteral("  armed=") + AudioLog::flag(armed);
    line += QStringLiteral(" stage=") + stage;
    line += QStringLiteral(" attempt=") + QString::number(attempts);
    line += QStringLiteral("  hold=") + hold.verdict();
    if (hold.bound) {
        // Gives, for example, "hold=live[Ctrl+Alt ev=4 down=2 up=2]"; the counts appear only for a
        // bound tap.
        line += QStringLiteral("[%1 ev=%2 down=%3 up=%4]")
                    .arg(hold.glyphs.value_or(QStringLiteral("?")))
                    .arg(hold.events)
                    .arg(hold.presses)
                    .arg(hold.releases);
    }
    line += QStringLiteral("  toggle=");
    if (toggle.bound) {
        line += toggle.verdict()
            + QStringLiteral("[%1 ev=%2 down=%3]")
                  .arg(toggle.glyphs.value_or(QStringLiteral("?")))
                  .arg(toggle.events)
                  .arg(toggle.presses);
    } else {
        line += QStringLiteral("unbound");
    }
    // The log calls these values x11 and record; the JSON has the same two as accessibility and
    // inputMonitoring.
    line += QStringLiteral("  x11=") + AudioLog::flag(accessibility);
    line += QStringLiteral(" record=") + inputMonitoring;
    if (missingPermission)
        line += QStringLiteral("  NEEDS=") + *missingPermission;
    return line;
}

QString HotkeyDiagnostics::jsonText() const
{
    // JSON has no spelling for NaN or infinity; such a record cannot be encoded.
    for (const auto* tap : {&hold, &toggle}) {
        // An absent value passes. One non-finite value in either tap gives up the whole record,
        // since Qt would otherwise write it as null.
        if (tap->secondsSinceLastEvent && !std::isfinite(*tap->secondsSinceLastEvent))
            return QStringLiteral("{}");
    }
    QJsonObject object {
        {"accessibility", accessibility},
        {"armed", armed},
        {"at", at},
        {"attempts", attempts},
        {"event", event},
        {"hold", hold.json()},
        {"inputMonitoring", inputMonitoring},
        {"stage", stage},
        {"toggle", toggle.json()},
    };
    if (missingPermission)
        object.insert("missingPermission", *missingPermission);
    // QJsonObject keeps its keys sorted, so the document comes out in key order.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}
