// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/HUDShapes.h"

#include <algorithm>

namespace HUDShapes {

// Builds the panels' outline and rounds rectangles to pixels. The outline runs clockwise from the
// top left, with the radius limited first: a 100 by 20 rectangle asked for 16 gets 10, and a
// negative radius gives square corners.
QPainterPath hanging(const QRectF& rect, double radius)
{
    const double r = std::max(0.0, std::min({radius, rect.height() / 2, rect.width() / 2}));
    QPainterPath path;
    path.moveTo(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.right(), rect.bottom() - r);
    // Qt measures arc angles counter-clockwise from three o'clock, so a sweep of -90 from 0 goes
    // from the right edge to the bottom.
    if (r > 0)
        path.arcTo(QRectF(rect.right() - 2 * r, rect.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(rect.left() + r, rect.bottom());
    if (r > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * r, 2 * r, 2 * r), 270, -90);
    path.closeSubpath();
    return path;
}

QRect pixels(const QRectF& rect)
{
    // The size is rounded on its own, not derived from rounded edges, so moving a rectangle by a
    // fraction does not change its pixel size.
    return QRect(
        qRound(rect.x()), qRound(rect.y()), std::max(0, qRound(rect.width())), std::max(0, qRound(rect.height())));
}

} // namespace HUDShapes
