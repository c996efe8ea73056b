// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/GestureSettling.h"

// Measures how long the camera has been open and holds back turns until the window has passed;
// stopping clears the time, so the next start waits again.
void GestureSettling::cameraStarted(Clock::TimePoint at)
{
    if (!cameraOpenedAt)
        cameraOpenedAt = at;
}

void GestureSettling::cameraStopped()
{
    cameraOpenedAt.reset();
}

bool GestureSettling::mayOpenTurn(Clock::TimePoint at, bool isSpeaking) const
{
    if (isSpeaking || !cameraOpenedAt)
        return false;
    return at - *cameraOpenedAt >= window;
}
