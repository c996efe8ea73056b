// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QRectF>

#include <vector>

// The rectangles of the active displays in the global display space (origin at the top left of the primary
// display, y downwards). Callable from any thread.
class DisplayBounds {
public:
    virtual ~DisplayBounds() = default;

    // In the platform's order; empty when the displays cannot be read.
    virtual std::vector<QRectF> activeDisplayBounds() = 0;
};
