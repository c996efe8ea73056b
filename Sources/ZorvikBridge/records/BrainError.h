#pragma once

#include <QString>

// Why a command request produced no reply. The coordinator treats every kind alike and logs the description;
// `unauthorized` is the brain on the port refusing this launch's session token (HTTP 401).
struct BrainError {
    enum class Kind { unauthorized, transport, unreadable };

    Kind kind {};
    QString description {};

    static BrainError unauthorized()
    {
        return {Kind::unauthorized, QStringLiteral("the brain on the port refused our session token (401)")};
    }

    bool operator==(const BrainError&) const = default;
};
