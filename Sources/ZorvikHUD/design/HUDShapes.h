// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPainterPath>
#include <QRect>
#include <QRectF>

// Shapes the panels share.
namespace HUDShapes {

// A shape hanging from the top edge of the screen: square top corners, bottom corners rounded by `radius`
// (at most half the height and half the width).
QPainterPath hanging(const QRectF& rect, double radius);

// The whole-pixel rectangle nearest to `rect`, never of negative size.
QRect pixels(const QRectF& rect);

} // namespace HUDShapes
