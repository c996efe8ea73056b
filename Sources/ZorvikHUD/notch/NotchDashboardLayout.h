// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/design/HUDWave.h"
#include "ZorvikHUD/notch/NotchDisplayGeometry.h"

#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include <array>
#include <optional>

// The notch dashboard's geometry as plain arithmetic: the shape that hangs from the top of the screen, where
// every element of its content goes, the level meter's bars and what is visible in which mode. View
// coordinates, origin at the window's top left, y downward; the shape is centred in the window's width.
namespace NotchDashboardLayout {

// The band without a notch and the open panel; body heights of the open panel.
constexpr qreal collapsedWidth = 260;
constexpr qreal expandedWidth = 600;
constexpr qreal decisionBody = 350;
constexpr qreal homeBody = 96;
// Half the camera housing's width on a display without one: the name and state labels keep 98 points clear
// of the centre (this and their 8-point gap).
constexpr qreal plainNotchHalfWidth = 90;

struct Shape {
    QRectF rect; // the shape's bounding box
    qreal bottomRadius = 0;
    qreal shoulderRadius = 0; // the concave flares into the top edge
    qreal shadowRadius = 0;
    qreal shadowOpacity = 0;
    qreal shadowOffset = 0; // downward

    bool operator==(const Shape&) const = default;
};

// Collapsed: the notch widened by 80 (260 × 32 without a notch). Expanded: 600 wide, the notch row above a
// body of 350 (decision), the card body, or 96; a hosted screen instead takes its content height under the
// notch, capped at the display's height less 24 but never below the notch height + 240.
QSizeF shapeSize(const NotchDisplayGeometry& display, bool expanded, bool decisionPending,
    std::optional<qreal> cardBody, std::optional<qreal> hostedContent);
// The shape of that size centred in a view `boundsWidth` wide, with its radii and shadow.
Shape shape(QSizeF size, qreal boundsWidth, bool expanded);
// On the way from `a` (t = 0) to `b` (t = 1); t may overshoot.
Shape interpolate(const Shape& a, const Shape& b, qreal t);
// The outline: shoulders flaring into the top edge, straight sides, rounded bottom corners.
QPainterPath outline(const Shape& shape);

// A card view's body height from the height its content wants: 24 points of margin, within 96…350.
qreal cardBodyHeight(qreal desiredHeight);

struct ControlWidths {
    qreal cog = 0;
    qreal dock = 0;
    qreal connections = 0;
    qreal keycaps = 0;
};

struct Content {
    QRectF stateDot;
    QRectF watchEye;
    QRectF nameLabel;
    QRectF closeButton;
    QRectF stateLabel;
    QRectF cog;
    QRectF dockButton;
    QRectF connectionsButton;
    QRectF keycaps;
    QRectF askField;
    QRectF hintTitle;
    QRectF hintSubtitle;
    QRectF caption;
    QRectF decisionSlot;
    QRectF screenSlot;
    std::optional<QRectF> eyeTooltip; // while observing
};
Content content(const NotchDisplayGeometry& display, const Shape& shape, qreal boundsWidth, bool expanded, bool hosting,
    bool observing, const ControlWidths& widths);

// The seven bars at these heights: 70 % as tall (never below 5) in a 40-point cell at the band's left end
// while collapsed, full height at the right end of the notch row while expanded.
QList<QRectF> meterBars(const std::array<double, HUDWave::barCount>& heights, const NotchDisplayGeometry& display,
    const Shape& shape, bool expanded);

struct Visibility {
    bool labels = false; // name and state
    bool meter = false;
    bool hints = false; // and the keycaps
    bool caption = false;
    bool controls = false; // ask field, settings, dock and connections buttons
    bool closeButton = false;
    bool cardSlot = false;
    bool screenSlot = false;

    bool operator==(const Visibility&) const = default;
};
// Collapsed shows the dot and the meter; expanded shows the card (a decision or receipt), the hosted screen,
// or home (hints or caption, ask field, buttons).
Visibility visibility(bool expanded, bool hosting, bool decisionPending, bool hasReceipt, bool hasCaption);

// The notch row, where a click means "talk": none when nobody listens for it or a screen is hosted.
std::optional<QRectF> tapBand(const QRectF& shapeRect, qreal notchHeight, bool tappable);
// A press and release inside the band, at most 4 points apart on each axis.
bool isTap(QPointF down, QPointF up, const QRectF& band);

} // namespace NotchDashboardLayout
