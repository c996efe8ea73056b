// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchDashboardLayout.h"

#include "ZorvikHUD/notch/NotchDashboardMetrics.h"

#include <algorithm>
#include <cmath>

namespace {

// Pure geometry for the notch panel: the functions keep no state, so a result depends only on its
// arguments. A size from `shapeSize` becomes a placed `Shape` in `shape`, two shapes blend in
// `interpolate`, and the outline, content rectangles and meter bars are all measured from such a
// shape. Coordinates start at the top edge of the bounds, with y growing downwards. `content`
// places controls without deciding whether they show; `visibility` makes that choice separately,
// so the two must agree on what may overlap.
qreal lerp(qreal a, qreal b, qreal t)
{
    return a + (b - a) * t;
}

} // namespace

// Closed, a display with a notch gets 40 extra on each side of it, the cells where `content` puts
// the state dot and `meterBars` the meter: a 200 wide notch gives 280. Open, a hosted screen wins
// over a decision, a decision over a measured card body, and the home body is the fallback.
QSizeF NotchDashboardLayout::shapeSize(const NotchDisplayGeometry& display, bool expanded, bool decisionPending,
    std::optional<qreal> cardBody, std::optional<qreal> hostedContent)
{
    const qreal h = display.notchHeight();
    if (!expanded)
        return display.hasNotch() ? QSizeF(display.notchWidth() + 80, h) : QSizeF(collapsedWidth, h);
    if (hostedContent)
        return {expandedWidth, NotchDashboardMetrics::hostedShapeHeight(display, *hostedContent)};
    return {expandedWidth, h + (decisionPending ? decisionBody : cardBody.value_or(homeBody))};
}

NotchDashboardLayout::Shape NotchDashboardLayout::shape(QSizeF size, qreal boundsWidth, bool expanded)
{
    const qreal w = size.width();
    const qreal h = size.height();
    Shape shape;
    shape.rect = QRectF((boundsWidth - w) / 2, 0, w, h);
    if (expanded) {
        // Capping both radii at half the height keeps shoulder and bottom corner from overlapping
        // along a side.
        shape.bottomRadius = std::min({24.0, w / 2, h / 2});
        shape.shoulderRadius = std::min(24.0, h / 2);
        shape.shadowRadius = 11;
        shape.shadowOpacity = 0.6;
        shape.shadowOffset = 14;
    } else {
        shape.bottomRadius = std::min({15.0, w / 2, h / 2});
        shape.shoulderRadius = std::min(0.5, h / 2);
    }
    return shape;
}

NotchDashboardLayout::Shape NotchDashboardLayout::interpolate(const Shape& a, const Shape& b, qreal t)
{
    Shape s;
    // The rectangle comes first because the radius limits below read it. Its sides are floored at
    // 0, since a `t` outside 0 to 1 could make them negative and `std::clamp` needs an upper bound
    // no lower than its 0.
    s.rect = QRectF(lerp(a.rect.x(), b.rect.x(), t), lerp(a.rect.y(), b.rect.y(), t),
        std::max<qreal>(0, lerp(a.rect.width(), b.rect.width(), t)),
        std::max<qreal>(0, lerp(a.rect.height(), b.rect.height(), t)));
    // Radii never exceed what the shape on screen can hold, even while it overshoots.
    s.bottomRadius
        = std::clamp<qreal>(lerp(a.bottomRadius, b.bottomRadius, t), 0, std::min(s.rect.width(), s.rect.height()) / 2);
    s.shoulderRadius = std::clamp<qreal>(lerp(a.shoulderRadius, b.shoulderRadius, t), 0, s.rect.height() / 2);
    s.shadowRadius = std::max<qreal>(0, lerp(a.shadowRadius, b.shadowRadius, t));
    s.shadowOpacity = std::clamp<qreal>(lerp(a.shadowOpacity, b.shadowOpacity, t), 0, 1);
    s.shadowOffset = lerp(a.shadowOffset, b.shadowOffset, t);
    return s;
}

// The shoulders flare outwards, so the path is `w + 2 * e` wide, wider than `shape.rect`. It is
// drawn from y = 0 whatever the rectangle's top. Qt measures arc angles counter-clockwise from
// three o'clock, hence the negative sweeps for the shoulders and positive ones for the bottom
// corners.
QPainterPath NotchDashboardLayout::outline(const Shape& shape)
{
    const qreal x0 = shape.rect.left();
    const qreal w = shape.rect.width();
    const qreal h = shape.rect.height();
    const qreal b = shape.bottomRadius;
    const qreal e = shape.shoulderRadius;
    QPainterPath path;
    path.moveTo(x0 - e, 0);
    // Left shoulder: a quarter circle centred at (x0 - e, e), from the top edge down into the side.
    path.arcTo(QRectF(x0 - 2 * e, 0, 2 * e, 2 * e), 90, -90);
    path.lineTo(x0, h - b);
    path.arcTo(QRectF(x0, h - 2 * b, 2 * b, 2 * b), 180, 90);
    path.lineTo(x0 + w - b, h);
    path.arcTo(QRectF(x0 + w - 2 * b, h - 2 * b, 2 * b, 2 * b), 270, 90);
    path.lineTo(x0 + w, e);
    path.arcTo(QRectF(x0 + w, 0, 2 * e, 2 * e), 180, -90);
    path.lineTo(x0 + w + e, 0);
    path.closeSubpath();
    return path;
}

qreal NotchDashboardLayout::cardBodyHeight(qreal desiredHeight)
{
    return std::min<qreal>(std::max<qreal>(std::ceil(desiredHeight) + 24, homeBody), decisionBody);
}

NotchDashboardLayout::Content NotchDashboardLayout::content(const NotchDisplayGeometry& display, const Shape& shape,
    qreal boundsWidth, bool expanded, bool hosting, bool observing, const ControlWidths& widths)
{
    const qreal x0 = shape.rect.left();
    const qreal w = shape.rect.width();
    const qreal hShape = shape.rect.height();
    const qreal h = display.notchHeight();
    const qreal right = x0 + w;
    const qreal cx = boundsWidth / 2;
    const qreal n = display.hasNotch() ? display.notchWidth() / 2 : plainNotchHalfWidth;

    Content c;
    if (expanded) {
        c.stateDot = QRectF(x0 + 20, (h - 9) / 2, 9, 9);
    } else {
        const QRectF cell(right - 40, 0, 40, hShape);
        if (observing) {
            // Dot and eye are centred as one group 28 wide: 9 for the dot, a gap of 5 and 14 for
            // the eye.
            const qreal group = cell.center().x() - 14;
            c.stateDot = QRectF(group, cell.center().y() - 4.5, 9, 9);
            c.watchEye = QRectF(group + 14, cell.center().y() - 5, 14, 10);
        } else {
            c.stateDot = QRectF(cell.center().x() - 4.5, cell.center().y() - 4.5, 9, 9);
        }
    }

    c.nameLabel = QRectF(x0 + 37, (h - 18) / 2, std::max<qreal>(0, cx - n - 8 - (x0 + 37)), 18);
    c.closeButton = QRectF(right - 44, (h - 24) / 2, 24, 24);

    // The right end of the row belongs to the close button (24 wide) while hosting, otherwise to
    // the open meter (42 wide), both 20 from the edge. The state label must stop before it, and
    // before the eye too when observing.
    qreal limit = hosting ? right - 20 - 24 : right - 20 - 42;
    const qreal eyeX = limit - 22;
    if (expanded) {
        c.watchEye = QRectF(eyeX, (h - 10) / 2, 14, 10);
        if (observing)
            limit = eyeX;
    }
    const qreal stateLeft = cx + n + 8;
    c.stateLabel = QRectF(stateLeft, (h - 18) / 2, std::max<qreal>(0, limit - 12 - stateLeft), 18);
    if (observing)
        c.eyeTooltip = c.watchEye.adjusted(-4, -6, 4, 6);

    // The ask field ends at `h + 38.5`, so this row starts 8 below it. Its items share the centre
    // line `g + 19.5`; they are placed from the right edge leftwards, each needing the one before.
    const qreal g = h + 46.5;
    c.cog = QRectF(right - 20 - widths.cog, g + 5.5, widths.cog, 28);
    c.dockButton = QRectF(c.cog.left() - 8 - widths.dock, g + 5.5, widths.dock, 28);
    c.connectionsButton = QRectF(c.dockButton.left() - 8 - widths.connections, g + 5.5, widths.connections, 28);
    c.keycaps = QRectF(c.connectionsButton.left() - 8 - widths.keycaps, g + 9.5, widths.keycaps, 20);
    c.askField = QRectF(x0 + 20, h + 10.5, std::max<qreal>(0, w - 40), 28);
    const qreal hintWidth = std::max<qreal>(0, c.keycaps.left() - 16 - (x0 + 20));
    c.hintTitle = QRectF(x0 + 20, g, hintWidth, 19);
    c.hintSubtitle = QRectF(x0 + 20, g + 23, hintWidth, 16);
    // The caption may run across the keycaps' place, up to the connections button, which works
    // because `visibility` never turns on hints and caption together.
    c.caption = QRectF(x0 + 20, g + 10.5, std::max<qreal>(0, c.connectionsButton.left() - 16 - (x0 + 20)), 18);
    c.decisionSlot = QRectF(x0 + 12, h + 8, std::max<qreal>(0, w - 24), std::max<qreal>(0, hShape - h - 16));
    c.screenSlot = QRectF(x0, h, w, std::max<qreal>(0, hShape - h));
    return c;
}

QList<QRectF> NotchDashboardLayout::meterBars(const std::array<double, HUDWave::barCount>& heights,
    const NotchDisplayGeometry& display, const Shape& shape, bool expanded)
{
    const qreal x0 = shape.rect.left();
    const qreal w = shape.rect.width();
    const qreal centre = expanded ? display.notchHeight() / 2 : shape.rect.height() / 2;
    const qreal scale = expanded ? 1 : 0.7;
    const qreal barWidth = expanded ? 3 : 2.5;
    const qreal step = expanded ? 6.5 : 4.5;
    // Seven bars span 42 when open (6 * 6.5 + 3) and 29.5 when closed (6 * 4.5 + 2.5), which
    // right-aligns them at 20 from the edge or centres them in the left 40 cell.
    const qreal left = expanded ? x0 + w - 20 - 42 : x0 + (40 - 29.5) / 2;
    QList<QRectF> bars;
    for (int i = 0; i < HUDWave::barCount; ++i) {
        const qreal height = std::max<qreal>(scale * heights[size_t(i)], HUDWave::minHeight);
        bars.append(QRectF(left + step * i, centre - height / 2, barWidth, height));
    }
    return bars;
}

NotchDashboardLayout::Visibility NotchDashboardLayout::visibility(
    bool expanded, bool hosting, bool decisionPending, bool hasReceipt, bool hasCaption)
{
    // The order of the branches mirrors `shapeSize`: a hosted screen hides any card, and a card
    // hides the home controls.
    Visibility v;
    v.meter = !hosting;
    if (!expanded)
        return v;
    v.labels = true;
    if (hosting) {
        v.closeButton = true;
        v.screenSlot = true;
    } else if (decisionPending || hasReceipt) {
        v.cardSlot = true;
    } else {
        v.hints = !hasCaption;
        v.caption = hasCaption;
        v.controls = true;
    }
    return v;
}

std::optional<QRectF> NotchDashboardLayout::tapBand(const QRectF& shapeRect, qreal notchHeight, bool tappable)
{
    if (!tappable)
        return std::nullopt;
    return QRectF(shapeRect.left(), 0, shapeRect.width(), std::min(notchHeight, shapeRect.height()));
}

// Movement is limited per axis, inclusive: a shift of (4, 4) still counts as a tap, (5, 0) does
// not.
bool NotchDashboardLayout::isTap(QPointF down, QPointF up, const QRectF& band)
{
    return band.contains(down) && band.contains(up) && std::abs(up.x() - down.x()) <= 4
        && std::abs(up.y() - down.y()) <= 4;
}
