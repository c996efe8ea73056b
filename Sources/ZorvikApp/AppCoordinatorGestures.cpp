// Gesture wiring: the camera's hand gestures start and stop turns and move the pointer.
#include "ZorvikApp/AppCoordinator.h"

void AppCoordinator::setGestures(bool)
{
}

void AppCoordinator::wireGestures()
{
}

void AppCoordinator::handleGesture(Gesture)
{
}

QList<QRectF> AppCoordinator::activeDisplayBounds()
{
    return {};
}
