// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/SymbolImages.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace SymbolImages {
namespace {

// Each symbol paints itself into the unit square; opaque paint is the symbol, cleared paint cuts it out.
using Drawing = std::function<void(QPainter&)>;

// Builds a four-pointed star whose tips lie `radius` from the centre and whose sides curve
// inwards. The tips are joined in clockwise order by quadratic curves, with `waist` setting how
// deep the sides go.
QPainterPath star(QPointF centre, double radius, double waist)
{
    QPainterPath path;
    const QPointF top(centre.x(), centre.y() - radius);
    const QPointF right(centre.x() + radius, centre.y());
    const QPointF bottom(centre.x(), centre.y() + radius);
    const QPointF left(centre.x() - radius, centre.y());
    // The control point is the middle of the two tips, pulled towards the centre. At a waist of 1
    // the sides are straight and the star is a diamond; with radius 0.38 and waist 0.28 the offset
    // of 0.19 on both axes shrinks to about 0.053.
    const auto pinch = [&](QPointF a, QPointF b) {
        const QPointF mid = (a + b) / 2;
        return centre + (mid - centre) * waist;
    };
    path.moveTo(top);
    path.quadTo(pinch(top, right), right);
    path.quadTo(pinch(right, bottom), bottom);
    path.quadTo(pinch(bottom, left), left);
    path.quadTo(pinch(left, top), top);
    path.closeSubpath();
    return path;
}

// Erases a stroke from what is already painted, so it has to come after the shape it cuts. Save
// and restore keep the clearing mode from reaching later strokes.
void cut(QPainter& painter, const QPainterPath& path, double width)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    QPen pen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(path, pen);
    painter.restore();
}

// Built on the first call and shared afterwards. A new symbol needs just an entry here, since
// `names`, `has` and `render` read this table.
const std::map<QString, Drawing>& drawings()
{
    static const std::map<QString, Drawing> table = {
        {QStringLiteral("envelope.fill"),
            [](QPainter& p) {
                QPainterPath body;
                body.addRoundedRect(QRectF(0.04, 0.2, 0.92, 0.62), 0.1, 0.1);
                p.fillPath(body, Qt::black);
                QPainterPath flap;
                flap.moveTo(0.1, 0.27);
                flap.lineTo(0.5, 0.56);
                flap.lineTo(0.9, 0.27);
                cut(p, flap, 0.08);
            }},
        {QStringLiteral("calendar"),
            [](QPainter& p) {
                QPainterPath frame;
                frame.addRoundedRect(QRectF(0.1, 0.16, 0.8, 0.74), 0.12, 0.12);
                // Pen widths are in unit-square terms too: 0.08 becomes 2.24 pixels in a 28-pixel
                // image.
                p.strokePath(frame, QPen(Qt::black, 0.08));
                p.fillRect(QRectF(0.1, 0.16, 0.8, 0.18), Qt::black);
                p.setPen(QPen(Qt::black, 0.08, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(QPointF(0.32, 0.06), QPointF(0.32, 0.2));
                p.drawLine(QPointF(0.68, 0.06), QPointF(0.68, 0.2));
                for (int row = 0; row < 2; ++row) {
                    // Columns start at 0.24, 0.44 and 0.64 and rows at 0.46 and 0.64, which leaves
                    // the marks clear of the header bar and the frame.
                    for (int column = 0; column < 3; ++column)
                        p.fillRect(QRectF(0.24 + 0.2 * column, 0.46 + 0.18 * row, 0.12, 0.1), Qt::black);
                }
            }},
        {QStringLiteral("folder.fill"),
            [](QPainter& p) {
                QPainterPath path;
                path.moveTo(0.04, 0.24);
                path.lineTo(0.38, 0.24);
                path.lineTo(0.47, 0.33);
                path.lineTo(0.96, 0.33);
                path.lineTo(0.96, 0.84);
                path.lineTo(0.04, 0.84);
                path.closeSubpath();
                QPainterPath rounded;
                rounded.addRoundedRect(QRectF(0.04, 0.24, 0.92, 0.6), 0.08, 0.08);
                // The intersection rounds the folder's outer corners and keeps the step of its
                // tab.
                p.fillPath(path.intersected(rounded), Qt::black);
            }},
        {QStringLiteral("bubble.left.fill"),
            [](QPainter& p) {
                QPainterPath bubble;
                bubble.addEllipse(QRectF(0.04, 0.12, 0.92, 0.66));
                QPainterPath tail;
                tail.moveTo(0.2, 0.66);
                tail.lineTo(0.08, 0.92);
                tail.lineTo(0.42, 0.74);
                tail.closeSubpath();
                // United into one outline, because two overlapping shapes in one path would leave
                // a hole under the default odd-even fill.
                p.fillPath(bubble.united(tail), Qt::black);
            }},
        {QStringLiteral("sparkles"),
            [](QPainter& p) {
                p.fillPath(star(QPointF(0.4, 0.58), 0.38, 0.28), Qt::black);
                p.fillPath(star(QPointF(0.8, 0.2), 0.16, 0.3), Qt::black);
                p.fillPath(star(QPointF(0.82, 0.82), 0.1, 0.3), Qt::black);
            }},
        {QStringLiteral("eye.fill"),
            [](QPainter& p) {
                QPainterPath almond;
                almond.moveTo(0.02, 0.5);
                almond.quadTo(0.5, 0.02, 0.98, 0.5);
                almond.quadTo(0.5, 0.98, 0.02, 0.5);
                almond.closeSubpath();
                p.fillPath(almond, Qt::black);
                QPainterPath ring;
                ring.addEllipse(QPointF(0.5, 0.5), 0.19, 0.19);
                cut(p, ring, 0.07);
            }},
    };
    return table;
}

} // namespace

// The names come out sorted, as the map keeps its keys in order.
QStringList names()
{
    QStringList out;
    for (const auto& [name, drawing] : drawings())
        out.append(name);
    return out;
}

bool has(const QString& name)
{
    return drawings().count(name) > 0;
}

std::optional<QImage> render(const QString& name, double pointSize, const QColor& color, double scale)
{
    const auto found = drawings().find(name);
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // sizes.
    if (found == drawings().end() || !(pointSize > 0) || !(scale > 0))
        return std::nullopt;
    // 14 points at scale 2 give 28 pixels; a size that rounds to 0 still gets one pixel.
    const int pixels = std::max(1, int(std::lround(pointSize * scale)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixels, pixels);
        found->second(painter);
        // Tint: the symbol's own coverage, filled with the colour.
        painter.resetTransform();
        // SourceIn keeps the alpha already painted and takes the new colour, so the black of the
        // drawings never shows and cut-outs stay clear. A translucent colour multiplies with that
        // alpha.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    // Set after painting, since a painter on an image with a pixel ratio scales by it as well and
    // the symbol would overshoot the image. From here 28 pixels at scale 2 count as 14 points.
    image.setDevicePixelRatio(scale);
    return image;
}

} // namespace SymbolImages
