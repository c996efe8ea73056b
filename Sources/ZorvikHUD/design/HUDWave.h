// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUD.h"

#include <array>

// The seven-bar level meter as a formula of state, time and microphone level: a breath when idle, the voice
// while listening, a travelling wave while thinking or acting, a flutter while speaking. Pure; any thread.
namespace HUDWave {

constexpr int barCount = 7;
constexpr double minHeight = 5;
constexpr double maxHeight = 21;

// Bar heights in points, left to right, each within minHeight…maxHeight. `t` is seconds from any fixed origin;
// `mic` nominally 0…1 (louder saturates).
std::array<double, barCount> heights(HUD::State state, double t, double mic);

// One frame's quarter-way step from `current` toward `target` clamped to 0…1 (a target that is no number
// counts as 0).
double easedMic(double current, double target);

} // namespace HUDWave
