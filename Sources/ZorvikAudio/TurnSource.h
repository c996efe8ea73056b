// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <array>
#include <optional>

// What started a turn.
enum class TurnSource { holdKey, wakeWord, tap, typed };

namespace TurnSources {

constexpr std::array<TurnSource, 4> allCases {
    TurnSource::holdKey, TurnSource::wakeWord, TurnSource::tap, TurnSource::typed};

// "holdKey", "wakeWord", "tap" or "typed".
QString rawValue(TurnSource source);
// Exactly those texts, case-sensitive.
std::optional<TurnSource> fromRawValue(const QString& raw);
// Every source but a typed one may open the microphone.
constexpr bool mayOpenMic(TurnSource source)
{
    return source != TurnSource::typed;
}

} // namespace TurnSources
