// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

// Turns the thumb–index distance of each frame into a pinch state, with hysteresis: a pinch starts when the
// distance falls strictly below the enter distance and ends when it rises strictly above the exit distance.
class PinchDetector {
public:
    PinchDetector(qreal enterDistance, qreal exitDistance);

    // Changes the state for one frame's distance and answers the new state.
    bool update(qreal distance);
    void reset();

    qreal enterDistance() const { return enter; }
    qreal exitDistance() const { return exit; }
    bool isPinching() const { return pinching; }

private:
    qreal enter;
    qreal exit;
    bool pinching = false;
};
