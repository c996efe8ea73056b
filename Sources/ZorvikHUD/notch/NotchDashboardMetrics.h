// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/notch/NotchDisplayGeometry.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

class HUDScreens;
struct HUDScreen;

// Where the notch dashboard lives and how big it is. Pure functions of the displays' geometry; global
// coordinates with y downward, so a display's top edge is its frame's top.
namespace NotchDashboardMetrics {

// One of the desktop's displays as the dashboard sees it.
NotchDisplayGeometry geometryOf(const HUDScreen& screen);

// The dashboard window without a hosted screen.
constexpr QSizeF windowSize()
{
    return {660, 470};
}
// Widths of the collapsed band without a notch, of the open panel, and the margin of the open hover region.
constexpr qreal plainBandWidth = 260;
constexpr qreal panelWidth = 600;
constexpr qreal openRegionMargin = 8;
// Body heights of the open panel: with a decision card, and at home or with a small card.
constexpr qreal decisionBody = 350;
constexpr qreal homeBody = 96;

// The first display with a top safe area (a camera housing); else the fallback (the main display); else the
// first display; none without displays.
std::optional<NotchDisplayGeometry> anchorDisplay(
    const QList<NotchDisplayGeometry>& displays, const std::optional<NotchDisplayGeometry>& fallback);
// The same rule over the desktop's displays, its main display as the fallback.
std::optional<NotchDisplayGeometry> anchorDisplay(const HUDScreens& screens);

// The window's size on a display while a screen of `hostedContent` points is hosted (none: the plain size).
QSizeF windowSize(const NotchDisplayGeometry& display, std::optional<qreal> hostedContent);
// The hosted screen's body height for content of that height.
qreal hostedBodyHeight(const NotchDisplayGeometry& display, qreal contentHeight);
// A hosted screen's shape height, the notch row included: its content under the notch, capped at the
// display's height less 24 but never below the notch height + 240.
qreal hostedShapeHeight(const NotchDisplayGeometry& display, qreal contentHeight);
// The window's frame on the display for a size: centred, hanging from the display's top edge.
QRectF windowFrame(const NotchDisplayGeometry& display, QSizeF size);

// Where the pointer counts as over the dashboard: the collapsed band while closed, the open panel (grown by
// 8 points on every side) while open. The open panel's body is the hosted screen when there is one, else
// 350 with a decision pending, else the card body's height, else 96. The empty rectangle without a display.
QRectF hoverRegion(const std::optional<NotchDisplayGeometry>& display, bool open, bool decisionPending,
    std::optional<qreal> cardBody, std::optional<qreal> hostedContent);

} // namespace NotchDashboardMetrics
