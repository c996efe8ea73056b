// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HUDWave.h"

#include <algorithm>
#include <cmath>

namespace HUDWave {
namespace {

// Computes bar heights as a product of two factors: level gives one loudness for the whole meter,
// and heights multiplies it by a shape for each bar, then maps the clamped result onto the height
// range. These weights shape the bars when no wave is travelling, tallest in the middle. easedMic
// is a separate smoothing step whose result the caller keeps.
constexpr std::array<double, barCount> weight = {0.4, 0.66, 0.88, 1.0, 0.88, 0.66, 0.4};

double level(HUD::State state, double t, double mic)
{
    switch (state) {
    case HUD::State::listening:
        return 0.1 + 0.9 * mic;
    case HUD::State::thinking:
    case HUD::State::acting:
        return 0.55;
    case HUD::State::speaking:
        // The absolute value is needed because a fractional power of a negative number is NaN. The
        // exponent below 1 lifts small values, so the bars spend less time near the bottom.
        return 0.22 + 0.78 * std::pow(std::abs(std::sin(3.9 * t) * std::sin(1.7 * t + 0.6)), 0.55);
    case HUD::State::idle:
    case HUD::State::error:
        break;
    }
    return 0.1 + 0.06 * std::sin(1.6 * t);
}

} // namespace

std::array<double, barCount> heights(HUD::State state, double t, double mic)
{
    const bool travelling = state == HUD::State::thinking || state == HUD::State::acting;
    const double l = level(state, t, mic);
    std::array<double, barCount> out {};
    for (int i = 0; i < barCount; ++i) {
        // Each bar trails its left neighbour by 0.75 radians, so the crest moves to the right; the
        // sine's negative half is flattened to a shape of 0.25.
        const double shape = travelling ? 0.25 + 0.75 * std::max(std::sin(3.4 * t - 0.75 * i), 0.0)
                                        : weight[i] * (0.7 + 0.3 * std::sin(7.1 * t + 1.9 * i));
        const double product = l * shape;
        // Negative products and NaN (a level that is no number) rest at the floor.
        const double fill = product > 0 ? std::min(product, 1.0) : 0.0;
        // While thinking, a bar at the crest has shape 1 and level 0.55, giving 5 + 16 × 0.55 =
        // 13.8 points.
        out[i] = minHeight + (maxHeight - minHeight) * fill;
    }
    return out;
}

double easedMic(double current, double target)
{
    // NaN fails the comparison and becomes 0. A step from 0.2 toward 3 aims at 1 and gives 0.4.
    const double clamped = target > 0 ? std::min(target, 1.0) : 0.0;
    return current + (clamped - current) * 0.25;
}

} // namespace HUDWave
