// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/AgentStep.h"

#include "ZorvikBridge/records/JsonRecord.h"

// Builds a step by reading both required strings before one failure check, so either being
// unusable yields nothing.
std::optional<AgentStep> AgentStep::read(const QJsonValue& value)
{
    JsonRecord record(value);
    AgentStep step {.id = record.requiredString(u"id"), .title = record.requiredString(u"title")};
    if (record.failed())
        return std::nullopt;
    return step;
}
