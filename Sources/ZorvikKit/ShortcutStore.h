// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <optional>

class Settings;

// Where the user's two keyboard shortcuts are kept, as spec text ("ctrl+option", "<ctrl>+<shift>+<space>").
namespace ShortcutStore {

enum class Which { hold, toggle };

// "hold" or "toggle".
QString rawValue(Which which);
std::optional<Which> fromRawValue(const QString& raw);
// "Hold to talk" or "Start and stop".
QString displayTitle(Which which);
// "ZorvikHoldShortcut" or "ZorvikToggleShortcut".
QString settingsKey(Which which);

// Stores the spec text as given, replacing any earlier value; the spec is not checked here.
void save(Settings& settings, Which which, const QString& spec);
// The stored text, or nothing when the key holds no text.
std::optional<QString> stored(const Settings& settings, Which which);

} // namespace ShortcutStore
