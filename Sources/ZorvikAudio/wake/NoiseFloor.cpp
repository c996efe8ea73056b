// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/NoiseFloor.h"

#include <algorithm>

// Judges each step against the floor as it stood before that step, and only then lets the step
// move the floor.
NoiseFloor::NoiseFloor(Tuning tuning)
    : tuning(tuning)
{
}

bool NoiseFloor::loud(double power)
{
    const bool louder = floor >= 0 && power > tuning.quietest && power > tuning.overFloor * floor;
    if (floor < 0 || power < floor)
        floor = power;
    else
        floor = std::min(floor + tuning.rise * (power - floor), floor * tuning.largestRise);
    return louder;
}
