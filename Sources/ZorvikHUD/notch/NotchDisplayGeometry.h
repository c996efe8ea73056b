// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QRectF>

#include <optional>

// What the notch dashboard needs to know of one display, in global coordinates (y downward): its frame, the
// height of its top safe area and the edges of the camera housing. Linux displays report no housing, so the
// layouts without a notch apply; a geometry with one can still be made, for tests and other desktops.
struct NotchDisplayGeometry {
    // Height of the band the dashboard hangs from on a display without a notch.
    static constexpr qreal plainNotchHeight = 32;

    QRectF frame;
    qreal safeAreaTop = 0;
    std::optional<qreal> auxiliaryLeftMaxX; // right edge of the usable strip left of the housing
    std::optional<qreal> auxiliaryRightMinX; // left edge of the usable strip right of it

    // A top inset and both strips, the left one ending before the right one begins.
    bool hasNotch() const
    {
        return safeAreaTop > 0 && auxiliaryLeftMaxX && auxiliaryRightMinX && *auxiliaryLeftMaxX < *auxiliaryRightMinX;
    }
    // Meaningful only with a notch.
    qreal notchWidth() const { return hasNotch() ? *auxiliaryRightMinX - *auxiliaryLeftMaxX : 0; }
    qreal notchHeight() const { return hasNotch() ? safeAreaTop : plainNotchHeight; }

    bool operator==(const NotchDisplayGeometry&) const = default;
};
