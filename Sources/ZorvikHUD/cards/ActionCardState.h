// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// Where an action card stands. Only a proposed card awaits the user's decision; every state but proposed and
// pending is terminal (the card shows collapsed).
class ActionCardState {
public:
    enum Value : unsigned char { proposed, pending, done, failed, unconfirmed, cleared };

    constexpr ActionCardState(Value value)
        : value(value)
    {
    }

    // An exact, case-sensitive match on the six names; anything else is no state.
    static std::optional<ActionCardState> fromRawValue(QStringView raw);
    QString rawValue() const;

    constexpr bool isTerminal() const { return value != proposed && value != pending; }
    constexpr bool isDismissal() const { return value == cleared; }

    constexpr operator Value() const { return value; }

private:
    Value value;
};
