// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/TypingRoute.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Picks the first safe way to put a text into the focused field. A direct write replaces whatever the field
// held, a paste inserts instead of replacing, and key events send a half-written message when a line break
// reaches a chat that sends on Enter, break characters outside the basic plane and hold the keyboard for
// seconds on long texts; each rung is chosen only where its failure cannot happen.
namespace TypingLadder {

// The longest text, in characters, that may be typed as key events.
inline constexpr qsizetype keysLimit = 2000;
inline constexpr std::array<TypingRung, 3> ladder {TypingRung::setValue, TypingRung::paste, TypingRung::keys};

// Chat applications in which Enter sends the message, as normalised names.
const QSet<QString>& submitsOnEnter();

// `settable`: the focused field's value can be written; `existing`: its value, when it could be read;
// `app`: the frontmost application's name; `pasteboard`: pasting is available.
TypingRoute route(
    const QString& text, bool settable, const std::optional<QString>& existing, const QString& app, bool pasteboard);
QList<TypingRung> rungsFrom(TypingRung rung);
bool hasAstral(QStringView text);

// The application name without ".app", lower-cased, with single spaces between its words.
QString normalizedAppName(const QString& app);
// The refusal for a text of `count` characters that is too long to type as key events.
QString tooLongToType(qsizetype count);

} // namespace TypingLadder
