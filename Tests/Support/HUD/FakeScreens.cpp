// SPDX-License-Identifier: Apache-2.0

#include "HUD/FakeScreens.h"

// Builds screen values for tests and looks up the main one by index. A plain 1440x900 frame at the
// origin gets a second rectangle that starts at y 24 and is 876 high.
HUDScreen FakeScreens::plain(QRect frame)
{
    return HUDScreen {frame, frame.adjusted(0, 24, 0, 0), 0, std::nullopt, std::nullopt, QString()};
}

HUDScreen FakeScreens::notched(QRect frame, double safeAreaTop, double leftMaxX, double rightMinX)
{
    // The rectangle drops the fraction, so an inset of 37.5 moves its top by 37, while the inset
    // itself is passed on unrounded.
    return HUDScreen {frame, frame.adjusted(0, int(safeAreaTop), 0, 0), safeAreaTop, leftMaxX, rightMinX, QString()};
}

std::optional<HUDScreen> FakeScreens::mainScreen() const
{
    if (!mainIndex || *mainIndex < 0 || *mainIndex >= displays.size())
        return std::nullopt;
    return displays[*mainIndex];
}
