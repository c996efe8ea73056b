// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchDashboardMetrics.h"

#include "ZorvikHUD/HUDScreens.h"
#include "ZorvikHUD/screens/PanelScreen.h"

#include <algorithm>

namespace {

// With the 240 and 24 of the header, a display 1117 high with a 38-point notch gives max(278,
// 1093) = 1093. One only 200 high with a 32-point band gives max(272, 176) = 272, so there the
// shape may reach below the display.
qreal hostedCap(const NotchDisplayGeometry& display)
{
    return std::max(
        display.notchHeight() + PanelScreen::minimumBody, display.frame.height() - PanelScreen::bottomInset);
}

QRectF hanging(const NotchDisplayGeometry& display, QSizeF size)
{
    return QRectF(display.frame.center().x() - size.width() / 2, display.frame.top(), size.width(), size.height());
}

} // namespace

NotchDisplayGeometry NotchDashboardMetrics::geometryOf(const HUDScreen& screen)
{
    return {QRectF(screen.frame), screen.safeAreaTop, screen.auxiliaryLeftMaxX, screen.auxiliaryRightMinX};
}

std::optional<NotchDisplayGeometry> NotchDashboardMetrics::anchorDisplay(const HUDScreens& screens)
{
    QList<NotchDisplayGeometry> displays;
    for (const HUDScreen& screen : screens.screens())
        displays.append(geometryOf(screen));
    // Stays empty when there is no main screen; the rule below then falls through to the first
    // display.
    std::optional<NotchDisplayGeometry> main;
    if (const std::optional<HUDScreen> screen = screens.mainScreen())
        main = geometryOf(*screen);
    return anchorDisplay(displays, main);
}

std::optional<NotchDisplayGeometry> NotchDashboardMetrics::anchorDisplay(
    const QList<NotchDisplayGeometry>& displays, const std::optional<NotchDisplayGeometry>& fallback)
{
    // List order decides when several displays have a camera housing: the first one wins.
    for (const NotchDisplayGeometry& display : displays) {
        if (display.safeAreaTop > 0)
            return display;
    }
    if (fallback)
        return fallback;
    // first() needs a non-empty list.
    if (displays.isEmpty())
        return std::nullopt;
    return displays.first();
}

qreal NotchDashboardMetrics::hostedShapeHeight(const NotchDisplayGeometry& display, qreal contentHeight)
{
    return std::min(hostedCap(display), display.notchHeight() + contentHeight);
}

QSizeF NotchDashboardMetrics::windowSize(const NotchDisplayGeometry& display, std::optional<qreal> hostedContent)
{
    if (!hostedContent)
        return windowSize();
    // The window keeps 12 points below the shape and grows only when that exceeds the plain
    // height. With a 38-point notch, content of 300 gives 350 and the window stays at 470; content
    // of 500 gives 550.
    const qreal height = std::max(windowSize().height(), hostedShapeHeight(display, *hostedContent) + 12);
    return {windowSize().width(), height};
}

qreal NotchDashboardMetrics::hostedBodyHeight(const NotchDisplayGeometry& display, qreal contentHeight)
{
    // The cap is already applied, so content taller than the display yields a shorter body; the
    // clamp at 0 covers a negative content height.
    return std::max<qreal>(0, hostedShapeHeight(display, contentHeight) - display.notchHeight());
}

QRectF NotchDashboardMetrics::windowFrame(const NotchDisplayGeometry& display, QSizeF size)
{
    return hanging(display, size);
}

QRectF NotchDashboardMetrics::hoverRegion(const std::optional<NotchDisplayGeometry>& display, bool open,
    bool decisionPending, std::optional<qreal> cardBody, std::optional<qreal> hostedContent)
{
    if (!display)
        return {};
    const qreal top = display->notchHeight();
    if (!open) {
        const QSizeF band = display->hasNotch() ? QSizeF(display->notchWidth() + 80, top)
                                                : QSizeF(plainBandWidth, NotchDisplayGeometry::plainNotchHeight);
        return hanging(*display, band);
    }
    // Same precedence as the panel itself: hosted screen, then decision, then card, then home.
    qreal height;
    if (hostedContent)
        height = hostedShapeHeight(*display, *hostedContent);
    else
        height = top + (decisionPending ? decisionBody : cardBody.value_or(homeBody));
    const qreal m = openRegionMargin;
    // At home under a 32-point band, 600 × 128 becomes 616 × 144 and starts 8 points above the
    // display's top edge.
    return hanging(*display, QSizeF(panelWidth, height)).adjusted(-m, -m, m, m);
}
