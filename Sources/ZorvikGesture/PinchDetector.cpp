// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/PinchDetector.h"

// Keeps one flag from frame to frame; its present value decides which of the two distances the
// next frame is compared with.
PinchDetector::PinchDetector(qreal enterDistance, qreal exitDistance)
    : enter(enterDistance)
    , exit(exitDistance)
{
}

bool PinchDetector::update(qreal distance)
{
    // A distance that is not a number fails both comparisons, so the state stays as it was.
    if (!pinching)
        pinching = distance < enter;
    else
        pinching = !(distance > exit);
    return pinching;
}

void PinchDetector::reset()
{
    pinching = false;
}
