// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentEvent.h"

#include <QString>

#include <optional>

// Script calls that hand agent events to the brain's agent page ("window.halvo.agentPlan(…)" and friends),
// guarded so that they do nothing on a page without that object or function.
class AgentPortal {
public:
    AgentPortal() = delete;

    // The call for this event, or none for an event the page does not take.
    static std::optional<QString> call(const AgentEvent& event);
};
