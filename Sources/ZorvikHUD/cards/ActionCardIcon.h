// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The icon of a card: an installed application's icon by its identifier (a desktop-file id such as
// "org.gnome.Calendar"), or a symbol chosen from the card's app word, tinted in the brand accent. Every image
// is made once per process and served from a cache afterwards. Main thread only.
namespace ActionCardIcon {

// The application's icon, or nothing when no application with that id is installed (a miss is not
// remembered, so a later call looks again).
std::optional<QImage> installedAppIcon(const QString& bundleID);
// The symbol for an app word (exact, case-sensitive): mail words give "envelope.fill", calendar words
// "calendar", file words "folder.fill", message words "bubble.left.fill", anything else "sparkles".
QString symbolName(const QString& app);
// The symbol at 15 points in the brand accent; an unknown name gives "sparkles" (from the one entry of
// "sparkles"), and nothing only when even that is missing.
std::optional<QImage> symbol(const QString& name);
// How many images the cache holds.
qsizetype cachedImages();

} // namespace ActionCardIcon
