// SPDX-License-Identifier: Apache-2.0

#include "HUD/SteppedAnimations.h"

#include <QCoreApplication>

SteppedAnimations::SteppedAnimations()
{
    install();
}

SteppedAnimations::~SteppedAnimations()
{
    uninstall();
}

void SteppedAnimations::advance(int milliseconds)
{
    // Animations join the timer through the event loop; let the ones just started join first.
    QCoreApplication::processEvents();
    // In frames, as a display would: easing curves that overshoot are sampled along the way.
    while (milliseconds > 0) {
        const int step = std::min(milliseconds, 16);
        now += step;
        milliseconds -= step;
        advanceAnimation();
        QCoreApplication::processEvents();
    }
}

void SteppedAnimations::finish(int limit)
{
    advance(limit);
}
