// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QVideoFrame>

#include <array>
#include <optional>

// Camera-like pictures of a hand, drawn with QPainter: skin-coloured palm, fingers and forearm with shading and
// outlines on a plain wall. `fingers` is one character per finger, thumb first: 'e' extended, 'f' folded
// over the palm; a thumb 'p' pinches: it bends to meet the index finger, which bends to meet it. The hand stands
// upright at rotation 0 with its wrist below; `rotation` turns it clockwise (degrees) around the palm's centre.
// `handSize` is the wrist-to-middle-tip length in pixels.
namespace DrawnHand {

struct Picture {
    QImage image;
    // Thumb, index, middle, ring and little tips in image pixels; nothing for a folded finger.
    std::array<std::optional<QPointF>, 5> tips;
    QPointF wrist;
};

Picture draw(const QString& fingers, QSize imageSize = {640, 480}, QPointF palmCentre = {320, 260},
    double handSize = 260, double rotation = 0);
// The same scene without the hand.
QImage wall(QSize imageSize = {640, 480});
// A picture as the camera delivers it.
QVideoFrame videoFrame(const QImage& picture);

} // namespace DrawnHand
