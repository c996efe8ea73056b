// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/ShortcutStore.h"

#include "ZorvikKit/Settings.h"

namespace ShortcutStore {

// Maps each shortcut to its fixed texts and keeps its spec in Settings. Both save() and stored()
// take the key from settingsKey(), so they meet at the same entry.
QString rawValue(Which which)
{
    return which == Which::hold ? QStringLiteral("hold") : QStringLiteral("toggle");
}

std::optional<Which> fromRawValue(const QString& raw)
{
    // The match is exact, so "Hold" gives nothing.
    if (raw == QLatin1String("hold"))
        return Which::hold;
    if (raw == QLatin1String("toggle"))
        return Which::toggle;
    return std::nullopt;
}

QString displayTitle(Which which)
{
    return which == Which::hold ? QStringLiteral("Hold to talk") : QStringLiteral("Start and stop");
}

QString settingsKey(Which which)
{
    return which == Which::hold ? QStringLiteral("ZorvikHoldShortcut") : QStringLiteral("ZorvikToggleShortcut");
}

void save(Settings& settings, Which which, const QString& spec)
{
    settings.setValue(settingsKey(which), spec);
}

std::optional<QString> stored(const Settings& settings, Which which)
{
    const QVariant v = settings.value(settingsKey(which));
    // Tests the raw variant because Settings::string() would also turn a number or a flag into
    // text. An empty string still counts as stored.
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

} // namespace ShortcutStore
