// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the caption bubble goes beside the orb and how its glass panel sits inside it. The bubble's window
// leaves a margin of 20 points on each side for the glow and the pop-in's overshoot; the pill inside holds
// the text 9 points from its left and 5 from its top. Global top-left coordinates.
namespace BubbleLayout {

inline constexpr qreal margin = 20;
inline constexpr qreal gap = 12;
inline constexpr qreal textLeft = 9;
inline constexpr qreal textTop = 5;
// The pill's width and height beyond the text's.
inline constexpr qreal padWidth = 18;
inline constexpr qreal padHeight = 10;
// The bubble's middle lies this far below the orb's centre.
inline constexpr qreal drop = 16;

// The bubble window's frame for a text of `text` size beside an orb of `orbSize` centred on `anchor`: right
// of the orb, or left of it near the screen's right edge, never past the screen's left edge. Without a
// screen it goes right of the orb.
QRectF frame(QPointF anchor, QSizeF text, qreal orbSize, std::optional<QRectF> screen);

// The widest text the bubble shows in full on `screen`: its pill then fits on the screen. Longer texts
// show their latest part.
qreal widestText(std::optional<QRectF> screen);

// The glass panel behind the pill in a bubble of `bounds`, scaled about its middle by the pop-in `scale`.
struct Glass {
    QRectF rect;
    qreal radius = 0;
    qreal alpha = 0;
};
// Nothing when the bubble is too small to hold a pill.
std::optional<Glass> glass(QSizeF bounds, qreal scale);

// The pill inside a bubble window of `bounds` (its own coordinates); empty when the bubble is too small.
QRectF pill(QSizeF bounds);

} // namespace BubbleLayout
