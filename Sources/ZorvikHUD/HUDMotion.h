// SPDX-License-Identifier: Apache-2.0

#pragma once

// How the classic pill moves in one state: the orb's breath, the level bars' wave and the spinner.
struct HUDMotion {
    double breatheFrom = 1; // orb scale at the start of a breath
    double breatheTo = 1; // orb scale at the top of a breath
    double breatheDuration = 3.4; // seconds of one half-breath
    bool barsActive = false;
    double barsAmplitude = 0;
    double barsPeriod = 1.4; // base seconds of one half-wave of a bar
    bool spinning = false;

    friend bool operator==(const HUDMotion&, const HUDMotion&) = default;
};
