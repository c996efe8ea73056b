// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>

#include <optional>

// Turns the hand's movement while a pinch is held into smoothed pointer deltas. Per-update movements shorter
// than the dead zone count as none, the movement is smoothed exponentially, and the result is scaled by the
// gain. Input points and output deltas share their directions (+x right, +y down).
class PinchDragMapper {
public:
    struct Delta {
        qreal dx = 0;
        qreal dy = 0;
        bool operator==(const Delta&) const = default;
    };

    PinchDragMapper(qreal alpha, qreal gain, qreal deadZone);

    // Takes the newest point; nothing for the first point after construction or reset, and nothing once the
    // smoothed movement has faded under a quarter of the dead zone.
    std::optional<Delta> update(QPointF point);
    void reset();

    qreal alpha() const { return weight; }
    qreal gain() const { return scale; }
    qreal deadZone() const { return threshold; }

private:
    qreal weight;
    qreal scale;
    qreal threshold;
    std::optional<QPointF> lastPoint;
    qreal smoothedDX = 0;
    qreal smoothedDY = 0;
};
