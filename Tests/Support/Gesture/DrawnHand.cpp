// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/DrawnHand.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <cstring>

namespace DrawnHand {

namespace {

const QColor skin(224, 172, 128);
const QColor skinShade(206, 152, 112);
const QColor outline(160, 108, 80);

// One finger in the hand's own units (wrist at the origin, fingers up, the wrist-to-middle-tip length 1).
struct Finger {
    QPointF base;
    double angle; // degrees from straight up, clockwise
    double length;
    double width;
};

// Thumb, index, middle, ring, little, in a real hand's proportions: the fingers nearly touch at the knuckles.
constexpr std::array<Finger, 5> fingerShapes {{
    {{-0.15, -0.13}, -50, 0.42, 0.125},
    {{-0.160, -0.49}, -9, 0.42, 0.105},
    {{-0.052, -0.51}, -2, 0.48, 0.110},
    {{0.055, -0.50}, 5, 0.44, 0.105},
    {{0.158, -0.46}, 14, 0.34, 0.092},
}};

QPointF along(const Finger& finger, double distance)
{
    const double radians = finger.angle * M_PI / 180;
    return finger.base + QPointF(std::sin(radians), -std::cos(radians)) * distance;
}

// A finger (or the forearm) as one rounded shape, lighter along its middle, with creases across it at
// `creases` (fractions of its length).
void drawLimb(QPainter& painter, QPointF from, QPointF to, double width, std::initializer_list<double> creases = {})
{
    const QPointF direction = (to - from) / std::hypot((to - from).x(), (to - from).y());
    const QPointF side(-direction.y(), direction.x());
    QLinearGradient across(from - side * width / 2, from + side * width / 2);
    across.setColorAt(0, skinShade);
    across.setColorAt(0.45, skin.lighter(106));
    across.setColorAt(1, skinShade);
    QPen pen(outline, width + 0.008, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(from, to);
    pen.setBrush(across);
    pen.setWidthF(width);
    painter.setPen(pen);
    painter.drawLine(from, to);
    painter.setPen(QPen(skinShade.darker(110), 0.006, Qt::SolidLine, Qt::RoundCap));
    for (double at : creases) {
        const QPointF centre = from + (to - from) * at;
        painter.drawLine(centre - side * width * 0.3, centre + side * width * 0.3);
    }
}

} // namespace

QImage wall(QSize imageSize)
{
    QImage image(imageSize, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient light(0, 0, imageSize.width(), imageSize.height());
    light.setColorAt(0, QColor(92, 104, 118));
    light.setColorAt(1, QColor(60, 68, 80));
    painter.fillRect(image.rect(), light);
    return image;
}

Picture draw(const QString& fingers, QSize imageSize, QPointF palmCentre, double handSize, double rotation)
{
    Picture picture;
    picture.image = wall(imageSize);
    QTransform toImage;
    // The palm's centre sits about a quarter of the hand above the wrist.
    toImage.translate(palmCentre.x(), palmCentre.y());
    toImage.rotate(rotation);
    toImage.scale(handSize, handSize);
    toImage.translate(0, 0.27);

    QPainter painter(&picture.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(toImage);

    // Forearm, then the palm over it.
    drawLimb(painter, {0.03, 0.7}, {0.0, 0.0}, 0.27);
    QPainterPath palm;
    palm.moveTo(-0.14, 0.0);
    palm.cubicTo(-0.24, -0.06, -0.30, -0.20, -0.25, -0.30);
    palm.cubicTo(-0.23, -0.38, -0.22, -0.45, -0.21, -0.50);
    palm.cubicTo(-0.10, -0.56, 0.12, -0.55, 0.21, -0.47);
    palm.cubicTo(0.23, -0.30, 0.20, -0.10, 0.14, 0.0);
    palm.closeSubpath();
    QRadialGradient shading(QPointF(-0.02, -0.26), 0.3);
    shading.setColorAt(0, skin.lighter(108));
    shading.setColorAt(1, skin);
    painter.setPen(QPen(outline, 0.008));
    painter.setBrush(shading);
    painter.drawPath(palm);

    const bool pinching = fingers.startsWith('p');
    for (int i = 0; i < 5; ++i) {
        const Finger& finger = fingerShapes[i];
        const bool extended = i < fingers.size() && fingers[i] == 'e';
        if (pinching && i < 2) {
            // Thumb and index curve towards each other and their tips meet beside the palm: a ring.
            const QPointF meeting(-0.31, -0.46);
            const QPointF joint = i == 0 ? QPointF(-0.32, -0.26) : along(finger, 0.17);
            drawLimb(painter, finger.base, joint, finger.width);
            drawLimb(painter, joint, meeting, finger.width * 0.95, {0.4});
            picture.tips[i] = toImage.map(meeting);
        } else if (extended) {
            const QPointF end = along(finger, finger.length - finger.width / 2);
            drawLimb(painter, finger.base, end, finger.width, {0.4, 0.72});
            picture.tips[i] = toImage.map(along(finger, finger.length - finger.width * 0.5));
        } else {
            // Folded: the finger bends down over the palm and only its first joint shows.
            const QPointF knuckle = along(finger, finger.width * 0.5);
            const QPointF bent = finger.base + QPointF(i == 0 ? 0.16 : 0, 0.12);
            drawLimb(painter, bent, knuckle, finger.width);
        }
    }
    picture.wrist = toImage.map(QPointF(0, 0));
    return picture;
}

QVideoFrame videoFrame(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QVideoFrame frame(QVideoFrameFormat(image.size(), QVideoFrameFormat::Format_BGRX8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), image.width() * 4);
    frame.unmap();
    return frame;
}

} // namespace DrawnHand
