// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/BubbleLayout.h"

#include "ZorvikAction/cursor/CursorMath.h"

#include <algorithm>

namespace BubbleLayout {

// Sizes and places the bubble from the text outwards: frame() adds the padding to get the pill and
// the margin to get the window, and pill() takes that margin off again when painting. A text of
// 100 by 14 gives a pill of 118 by 24 in a window of 158 by 64.
QRectF frame(QPointF anchor, QSizeF text, qreal orbSize, std::optional<QRectF> screen)
{
    const qreal w = text.width() + padWidth;
    const qreal h = text.height() + padHeight;
    const QSizeF window(w + 2 * margin, h + 2 * margin);
    const qreal left = screen ? CursorMath::bubbleLeftEdge(anchor.x(), orbSize, w, screen->left(), screen->right(), gap)
                              : anchor.x() + orbSize / 2 + gap;
    return {QPointF(left - margin, anchor.y() + drop - window.height() / 2), window};
}

qreal widestText(std::optional<QRectF> screen)
{
    // Without a screen to measure, about as wide as a small one.
    constexpr qreal unscreened = 1000;
    constexpr qreal narrowest = 60;
    // Leaves a gap on both sides: a screen 1440 wide gives 1416 of room and 1398 of text.
    const qreal room = screen ? screen->width() - 2 * gap : unscreened;
    return std::max(room - padWidth, narrowest);
}

QRectF pill(QSizeF bounds)
{
    const QRectF inner = QRectF(QPointF(0, 0), bounds).adjusted(margin, margin, -margin, -margin);
    if (inner.width() <= 1 || inner.height() <= 1)
        return {};
    return inner;
}

std::optional<Glass> glass(QSizeF bounds, qreal scale)
{
    const QRectF inner = pill(bounds);
    if (inner.isEmpty())
        return std::nullopt;
    // The floor keeps the panel from vanishing or turning inside out. At 0.5 a pill of 118 by 24
    // gets glass of 59 by 12 with radius 4.
    const qreal q = std::max(scale, 0.01);
    const QSizeF size = inner.size() * q;
    return Glass {QRectF(inner.center() - QPointF(size.width() / 2, size.height() / 2), size), 8 * q, std::min(q, 1.0)};
}

} // namespace BubbleLayout
