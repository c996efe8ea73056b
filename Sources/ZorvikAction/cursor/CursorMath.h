// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>
#include <QRectF>

#include <array>

// The formulas behind the overlay cursor: the damped spring it trails the pointer with and pops its caption
// bubble in with, its curved flights (control point, duration, easing, scale pulse, heading), the bubble's
// place beside the orb, the glow, and the listening waveform. Points are global top-left coordinates (y
// grows downwards). Pure; callable from any thread.
namespace CursorMath {

// The listening waveform's bar weights, outer to middle to outer.
inline constexpr std::array<double, 5> waveformProfile {0.4, 0.7, 1.0, 0.7, 0.4};

struct SpringState {
    double position = 0;
    double velocity = 0;

    friend bool operator==(const SpringState&, const SpringState&) = default;
};

// One advance of a damped spring toward `target`: at most 0.25 s of time, integrated in sub-steps of at
// most 1/120 s so that it behaves alike at any frame rate. No change when `dt` or `response` is not
// positive.
SpringState springStep(double position, double velocity, double target, double dt, double response, double damping);

// The left edge of a bubble `bubbleWidth` wide beside an orb: `gap` right of the orb's edge, or left of it
// when the bubble would pass the screen's right edge; never left of the screen's left edge.
qreal bubbleLeftEdge(qreal orbCenterX, qreal orbSize, qreal bubbleWidth, qreal screenMinX, qreal screenMaxX, qreal gap);

// x clamped to 0...1, then eased: x²(3 − 2x).
double smoothstep(double x);
// The quadratic Bézier curve through `control` at time t.
QPointF bezierPoint(QPointF from, QPointF control, QPointF to, double t);
// The curve's direction of travel at time t, in radians (atan2 in y-down coordinates).
double bezierTangentAngle(QPointF from, QPointF control, QPointF to, double t);
// The midpoint lifted upwards on screen by a fifth of the distance, at most 80 points: every flight bows up.
QPointF controlPoint(QPointF from, QPointF to);
// 800 points a second, between 0.6 s and 1.4 s (the shortest when the distance is not a number).
double flightDuration(double distance);
// 1 at both ends of a flight, 1.3 in its middle.
double scalePulse(double progress);
qreal glowRadius(qreal scale);
// A point given as fractions of a screen's width and height, unclamped.
QPointF screenPoint(double fractionX, double fractionY, const QRectF& screen);
// The microphone level with a dead zone, boosted and eased into 0...1.
double micEased(double level);
// A listening bar's height in points: at least 3, at most 14.5 for the middle bar.
double waveformHeight(double level, int barIndex, double phase);

} // namespace CursorMath
