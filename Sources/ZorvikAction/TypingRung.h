// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <array>
#include <optional>

// One way of carrying a text into the focused field, from the most to the least reliable, or none at all.
enum class TypingRung {
    setValue, // write the field's value directly
    paste, // paste through the clipboard
    keys, // type key events
    refuse, // do nothing and explain
};

namespace TypingRungs {

inline constexpr std::array<TypingRung, 4> allCases {
    TypingRung::setValue, TypingRung::paste, TypingRung::keys, TypingRung::refuse};

// The rung's name ("setValue", "paste", "keys", "refuse").
QString rawValue(TypingRung rung);
std::optional<TypingRung> fromRawValue(const QString& raw);

} // namespace TypingRungs
