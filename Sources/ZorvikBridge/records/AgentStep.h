// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// One planned step of an agent run. Both fields required.
struct AgentStep {
    QString id {};
    QString title {};

    static std::optional<AgentStep> read(const QJsonValue& value);

    bool operator==(const AgentStep&) const = default;
};
