// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

// Why a command request produced no reply; the description is logged. `unauthorized` is the brain on the port
// refusing this launch's session token (HTTP 401); `server` a server error (5xx) without a readable reply;
// `unreadable` an answer that is not a reply object and `tooLarge` one larger than the client reads (in both the
// brain answered: it is not down).
struct BrainError {
    enum class Kind { unauthorized, transport, unreadable, server, tooLarge };

    Kind kind {};
    QString description {};

    static BrainError unauthorized()
    {
        return {Kind::unauthorized, QStringLiteral("the brain on the port refused our session token (401)")};
    }

    bool operator==(const BrainError&) const = default;
};
