// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/TypingRung.h"

#include <QString>

// The typing ladder's answer: the first rung to try and, as a sentence for the user, why.
struct TypingRoute {
    TypingRung rung;
    QString why;

    TypingRoute(TypingRung rung, QString why)
        : rung(rung)
        , why(std::move(why))
    {
    }

    friend bool operator==(const TypingRoute&, const TypingRoute&) = default;
};
