// Brain feeds: agent events, idle observation, nudges and the agent dock.
#include "ZorvikApp/AppCoordinator.h"

void AppCoordinator::startAgentPolling()
{
}

void AppCoordinator::applyAgentEvent(const AgentEvent&)
{
}

void AppCoordinator::applyPortalEvent(const AgentEvent&)
{
}

QString AppCoordinator::js(const QString&, const QJsonArray&)
{
    return {};
}

void AppCoordinator::startObservePolling()
{
}

void AppCoordinator::startNudgePolling()
{
}

void AppCoordinator::wireDock()
{
}
