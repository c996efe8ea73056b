// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/ActionCardState.h"

#include <array>

namespace {

// Converts between a card state and its name by position: names[i] belongs to the enum value i, so
// the array and the enum must keep the same order and length.
constexpr std::array<const char*, 6> names = {"proposed", "pending", "done", "failed", "unconfirmed", "cleared"};

} // namespace

std::optional<ActionCardState> ActionCardState::fromRawValue(QStringView raw)
{
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (raw == QLatin1String(names[i]))
            return ActionCardState(Value(i));
    }
    return std::nullopt;
}

QString ActionCardState::rawValue() const
{
    return QString::fromLatin1(names[std::size_t(value)]);
}
