// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>
#include <QRectF>

#include <vector>

// Keeps a pointer position on one of the displays. Rectangles are taken in their normalised form; a point is on
// a rectangle when min ≤ coordinate < max on both axes, so the last column and row are max − 1.
namespace PointerClamp {

// A point on some display is returned unchanged; one outside every display moves into the nearest one (ties go
// to the display listed first); with no displays the point is returned unchanged.
QPointF clamp(QPointF point, const std::vector<QRectF>& displays);
QPointF clamp(QPointF point, const QRectF& display);

} // namespace PointerClamp
