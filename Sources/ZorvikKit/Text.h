// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Text as the user sees it. Lengths, cuts and tails count grapheme clusters (an emoji with modifiers or a
// letter with combining marks is one character), never UTF-16 units, so a cut never splits a character.
namespace Text {

qsizetype length(QStringView text);
// The first `count` characters (all of them when there are fewer).
QString prefix(QStringView text, qsizetype count);
// The last `count` characters (all of them when there are fewer).
QString suffix(QStringView text, qsizetype count);
// The text without leading and trailing white space and line breaks (any Unicode space).
QString trimmed(QStringView text);
QString lowercased(QStringView text);
// Each word's first letter in upper case and its other letters in lower case ("hey zorvik" → "Hey Zorvik").
QString capitalized(QStringView text);
// Decimal numbers in the C locale ("0.7", "-3", "1e3"), whatever the user's locale; nothing for empty text,
// surrounding spaces, trailing garbage or values out of range.
std::optional<double> parseDouble(QStringView text);
std::optional<qint64> parseInteger(QStringView text);

} // namespace Text
