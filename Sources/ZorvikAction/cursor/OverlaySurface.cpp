// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/OverlaySurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace OverlaySurface {

void makeOverlay(QWidget& window)
{
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
        | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    // Before the native window exists, so that it gets a visual with an alpha channel.
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_NoSystemBackground);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_X11DoNotAcceptFocus);
    window.setAttribute(Qt::WA_TransparentForMouseEvents);
    window.setFocusPolicy(Qt::NoFocus);
}

void paintGlow(QPainter& painter, const QPainterPath& shape, qreal blur, QColor color)
{
    if (!(blur > 0) || color.alpha() == 0)
        return;
    // Stacked strokes, widest first, each adding a little colour: the glow fades from its edge value to
    // nothing `blur` points out. A blurred shadow is half as strong at the shape's edge as the colour
    // itself; so is this one, where every layer overlaps.
    const int layers = std::clamp(int(std::ceil(blur / 1.5)), 3, 12);
    QColor layer = color;
    layer.setAlphaF(1 - std::pow(1 - 0.5 * color.alphaF(), 1.0 / layers));
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (int i = layers; i >= 1; --i) {
        painter.setPen(QPen(layer, 2 * blur * i / layers, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shape);
    }
    painter.restore();
}

} // namespace OverlaySurface
