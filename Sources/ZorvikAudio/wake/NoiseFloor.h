// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <limits>

// A room's noise floor, learned from the power of successive steps of audio, and whether a step stands out of it.
// The floor falls at once to a quieter step and rises slowly towards louder ones, so that speech barely lifts it
// while a room that got louder is learned within seconds.
class NoiseFloor {
public:
    struct Tuning {
        double overFloor; // a loud step's power is more than this many times the floor's ...
        double quietest; // ... and more than this (mean square at the scale of 16-bit samples)
        double rise; // per step, the floor rises by this share of the distance to a louder step ...
        double largestRise = std::numeric_limits<double>::infinity(); // ... and to at most this many times itself
    };

    explicit NoiseFloor(Tuning tuning);

    // Whether a step of this power (mean square) is louder than the room, learning from it. The first step only
    // tells the floor.
    bool loud(double power);
    // The floor learned so far; negative before the first step.
    double level() const { return floor; }
    void forget() { floor = -1; }

private:
    Tuning tuning;
    double floor = -1;
};
