// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/CursorMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace CursorMath {

// Holds the arithmetic behind the cursor's motion and looks, as functions without state whose
// callers keep positions and velocities. For a flight, controlPoint() and flightDuration() are
// asked once; on each frame smoothstep() then turns progress into the t that bezierPoint() and
// bezierTangentAngle() must share for the heading to match the position.
SpringState springStep(double position, double velocity, double target, double dt, double response, double damping)
{
    if (!(dt > 0) || !(response > 0))
        return {position, velocity};
    const double omega = 2 * std::numbers::pi / response;
    const double stiffness = omega * omega;
    const double friction = 2 * damping * omega;
    constexpr double maxStep = 1.0 / 120;
    // Counted in whole sub-steps so that rounding never adds a sliver of a step at the end.
    double remaining = std::min(dt, 0.25);
    while (remaining > 1e-12) {
        // Velocity is updated first and position uses the new value, which with short sub-steps
        // keeps a stiff spring stable. The 0.25 s cap means about 30 rounds at most.
        const double h = std::min(remaining, maxStep);
        velocity += (stiffness * (target - position) - friction * velocity) * h;
        position += velocity * h;
        remaining -= h;
    }
    return {position, velocity};
}

qreal bubbleLeftEdge(qreal orbCenterX, qreal orbSize, qreal bubbleWidth, qreal screenMinX, qreal screenMaxX, qreal gap)
{
    qreal left = orbCenterX + orbSize / 2 + gap;
    // With the orb at 1400, size 40, gap 12 and a bubble of 118, the right side would end at 1550;
    // on a screen ending at 1440 the bubble starts at 1250 instead.
    if (left + bubbleWidth > screenMaxX)
        left = orbCenterX - orbSize / 2 - gap - bubbleWidth;
    return std::max(left, screenMinX);
}

double smoothstep(double x)
{
    if (!(x > 0))
        return 0;
    if (x > 1)
        return 1;
    return x * x * (3 - 2 * x);
}

QPointF bezierPoint(QPointF from, QPointF control, QPointF to, double t)
{
    const double u = 1 - t;
    return from * (u * u) + control * (2 * u * t) + to * (t * t);
}

double bezierTangentAngle(QPointF from, QPointF control, QPointF to, double t)
{
    // The curve's derivative; at t = 0 it points from the start to the control point.
    const QPointF d = (control - from) * (2 * (1 - t)) + (to - control) * (2 * t);
    return std::atan2(d.y(), d.x());
}

QPointF controlPoint(QPointF from, QPointF to)
{
    const double distance = std::hypot(to.x() - from.x(), to.y() - from.y());
    // Subtracted because y grows downwards. A distance of 300 lifts the control point by 60, and
    // from 400 on the lift stays at 80.
    return {(from.x() + to.x()) / 2, (from.y() + to.y()) / 2 - std::min(0.2 * distance, 80.0)};
}

double flightDuration(double distance)
{
    const double seconds = distance / 800;
    // Clamping would let NaN through. Otherwise 800 points take 1 s, and anything under 480 takes
    // 0.6 s.
    if (std::isnan(seconds))
        return 0.6;
    return std::clamp(seconds, 0.6, 1.4);
}

double scalePulse(double progress)
{
    const double p = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    return 1 + 0.3 * std::sin(std::numbers::pi * p);
}

qreal glowRadius(qreal scale)
{
    return 8 + 20 * (scale - 1);
}

QPointF screenPoint(double fractionX, double fractionY, const QRectF& screen)
{
    return {screen.x() + screen.width() * fractionX, screen.y() + screen.height() * fractionY};
}

double micEased(double level)
{
    const double u = level - 0.008;
    // Levels up to 0.008, and NaN, count as silence; full height is reached near 0.36.
    if (!(u > 0))
        return 0;
    return std::pow(std::min(2.85 * u, 1.0), 0.76);
}

double waveformHeight(double level, int barIndex, double phase)
{
    const int i = std::clamp(barIndex, 0, int(waveformProfile.size()) - 1);
    // The sine is shifted to run from 0 to 1.5, so a silent bar still sways between 3 and 4.5.
    return micEased(level) * 10 * waveformProfile[std::size_t(i)] + 3
        + 1.5 * (std::sin(3.6 * phase + 0.35 * i) + 1) / 2;
}

} // namespace CursorMath
