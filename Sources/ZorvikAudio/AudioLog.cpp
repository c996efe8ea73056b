// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/AudioLog.h"

#include <array>
#include <charconv>
#include <cmath>

namespace AudioLog {

// Formats numbers and booleans as text, with nan and infinities settled before any digits are
// written.
QString decimal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    std::array<char, 64> text {};
    const double magnitude = std::fabs(value);
    // Zero needs its own test, since it lies below 1e-4 and would otherwise take the exponent
    // form.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
        plain ? std::chars_format::fixed : std::chars_format::scientific);
    QString out = QString::fromLatin1(text.data(), result.ptr - text.data());
    // Fixed text for 44100 arrives as "44100" and gains ".0" here; exponent text is left alone.
    if (plain && !out.contains(u'.'))
        out += QStringLiteral(".0");
    return out;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace AudioLog
