// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentStep.h"
#include "ZorvikBridge/records/GuidePoint.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One event of the brain's agent feed ("plan", "step_start", "step_result", "tool_start", "done", "connect",
// "wake", "wake_engine", "gestures", "observing", "points", "assistant_name"). Every field is lenient: an event
// only has to be an object, and a broken "steps" or "points" list is simply absent.
struct AgentEvent {
    QString type {};
    std::optional<QString> request {};
    std::optional<QList<AgentStep>> steps {};
    std::optional<QString> id {};
    std::optional<QString> title {};
    std::optional<bool> met {};
    std::optional<QString> detail {};
    std::optional<bool> ok {};
    std::optional<QString> summary {};
    std::optional<QString> name {};
    std::optional<QString> label {};
    std::optional<QString> app {};
    std::optional<QString> url {};
    std::optional<bool> on {};
    std::optional<QList<GuidePoint>> points {};

    static std::optional<AgentEvent> read(const QJsonValue& value);

    bool operator==(const AgentEvent&) const = default;
};
