// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUDScreens.h"

// Displays and a pointer that a test sets.
class FakeScreens final : public HUDScreens {
public:
    // `mainIndex` counts into this list, so reordering it can change the main screen.
    QList<HUDScreen> displays;
    // The first display is the main one by default; no value, or an index outside the list, means
    // there is no main screen.
    std::optional<int> mainIndex = 0;
    QPoint pointer;

    static HUDScreen plain(QRect frame);
    static HUDScreen notched(QRect frame, double safeAreaTop, double leftMaxX, double rightMinX);

    QList<HUDScreen> screens() const override { return displays; }
    std::optional<HUDScreen> mainScreen() const override;
    QPoint pointerLocation() const override { return pointer; }
};
