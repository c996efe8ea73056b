// Screens, HUD commands and card decisions.
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikHUD/ScreenHost.h"

ScreenHost& AppCoordinator::screens()
{
    if (!screenHost)
        screenHost = std::make_unique<ScreenHost>(bridge->baseURL());
    return *screenHost;
}

void AppCoordinator::driveHUD(const QString&, const QJsonArray&)
{
}

QString AppCoordinator::encode(const QJsonArray&)
{
    return {};
}

void AppCoordinator::hudOpen(const QString&)
{
}

void AppCoordinator::decideCard(const QString&, bool)
{
}

void AppCoordinator::cardsArrived(const QList<ActionCardSpec>&)
{
}
