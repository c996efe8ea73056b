#pragma once

#include <QPainterPath>
#include <QRectF>

// Shapes the panels share.
namespace HUDShapes {

// A shape hanging from the top edge of the screen: square top corners, bottom corners rounded by `radius`
// (at most half the height and half the width).
QPainterPath hanging(const QRectF& rect, double radius);

} // namespace HUDShapes
