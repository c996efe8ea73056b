// The realtime lane: opening, driving and hanging up realtime voice sessions.
#include "ZorvikApp/AppCoordinator.h"

void AppCoordinator::pushToTalkDown()
{
}

void AppCoordinator::startRealtime(bool, bool, RealtimeSessionKind)
{
}

void AppCoordinator::stopRealtime(bool)
{
}

void AppCoordinator::meterRealtime(std::optional<Clock::TimePoint>)
{
}

void AppCoordinator::startRealtimeIdleWatch()
{
}

void AppCoordinator::silenceEveryMouth()
{
}

QCoro::Task<> AppCoordinator::cacheRealtimeAvailability()
{
    co_return;
}

void AppCoordinator::enableWakeWordIfAllowed()
{
}

void AppCoordinator::wireRealtime()
{
}
