// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPainter>
#include <QRectF>

// The soft ring that pulses around a running step's tick and the activity dot: it grows from half to full
// size while its border thickens to 4 points, and back, 0.55 s each way.
namespace TickPulse {

constexpr double halfPeriodSeconds = 0.55;

// `phase` runs 0…1 over one whole there-and-back cycle.
void paint(QPainter& painter, const QRectF& tick, double phase);
// The ring's scale and border width at a phase.
double scaleAt(double phase);
double borderAt(double phase);

} // namespace TickPulse
