// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

// The decisions behind a click or a scroll: which application owns the window under a point, how a click
// is delivered, how far a scroll goes, whether the pointer is back, and how long the orb's flight takes.
namespace OrbInput {

// Windows at this layer or above (system overlays) never own a point.
inline constexpr int overlayLayer = 1000;
// Ordinary application windows.
inline constexpr int applicationLayer = 0;

// One on-screen window: its owner, its frame in global top-left coordinates and its stacking layer.
struct WindowRef {
    qint32 pid = 0;
    QRectF bounds;
    int layer = applicationLayer;

    friend bool operator==(const WindowRef&, const WindowRef&) = default;
};

enum class Route {
    pressElement, // perform the accessibility press; the pointer does not move
    hidTapRestoringPointer, // post pointer events and put the pointer back afterwards
};

struct ScrollLines {
    qint32 dx = 0;
    qint32 dy = 0;

    friend bool operator==(const ScrollLines&, const ScrollLines&) = default;
};

// The process owning the point, from windows listed front to back: the first ordinary window containing it,
// else the first window of another layer, skipping the excluded process and overlays.
std::optional<qint32> owner(QPointF at, const std::vector<WindowRef>& windows, qint32 excluding);
Route route(bool pressable);
// Whole lines, at most 100 either way; downward ("down" in any case) is negative, every other direction
// positive, whatever the sign of `amount`.
ScrollLines scrollLines(const QString& direction, qint64 amount);
bool pointerReturned(QPointF before, QPointF after);
// How long the orb takes to fly between two points (800 points a second, between 0.6 s and 1.4 s);
// 0.6 s for its first flight.
Clock::Duration travelTime(std::optional<QPointF> from, QPointF to);

} // namespace OrbInput
