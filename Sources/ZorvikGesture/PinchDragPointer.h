// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/DisplayBounds.h"
#include "ZorvikGesture/SystemPointer.h"

#include <QPointF>

#include <memory>
#include <optional>

// Moves the real pointer by a pinch-drag delta, kept on the displays. Runs on whatever thread reports the delta
// (the engine's camera queue) and touches nothing else.
class PinchDragPointer {
public:
    PinchDragPointer(std::shared_ptr<SystemPointer> pointer, std::shared_ptr<DisplayBounds> displays);

    // Adds (dx, dy) to the pointer's position, clamps the result onto the displays (unchanged when none can be
    // read) and posts a movement there. Answers the position posted, or nothing when the pointer cannot be
    // read or the movement cannot be posted.
    std::optional<QPointF> move(qreal dx, qreal dy);

private:
    std::shared_ptr<SystemPointer> pointer;
    std::shared_ptr<DisplayBounds> displays;
};
