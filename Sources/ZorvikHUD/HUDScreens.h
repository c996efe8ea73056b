// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

// One display as the heads-up display places itself on it. Global coordinates, origin at the top left of the
// first display, y downward. A display with a camera housing reports the housing's band as its top safe
// area and the usable strips beside it; Linux displays report none, so the layouts without a housing apply.
struct HUDScreen {
    QRect frame;
    QRect visibleFrame; // without panels and docks
    double safeAreaTop = 0;
    std::optional<double> auxiliaryLeftMaxX;
    std::optional<double> auxiliaryRightMinX;
    // Which display this is ("HDMI-1"), so it can be found again after its geometry changed; empty when the
    // desktop does not say.
    QString name;

    bool isSameDisplay(const HUDScreen& other) const
    {
        return name.isEmpty() || other.name.isEmpty() ? *this == other : name == other.name;
    }

    friend bool operator==(const HUDScreen&, const HUDScreen&) = default;
};

// The displays and the pointer, as the panels see them. Main thread.
class HUDScreens {
public:
    virtual ~HUDScreens() = default;

    // In the system's order.
    virtual QList<HUDScreen> screens() const = 0;
    // The display the desktop treats as its main one, if any.
    virtual std::optional<HUDScreen> mainScreen() const = 0;
    virtual QPoint pointerLocation() const = 0;

    // The first display with a camera housing (a top safe area), else the main display, else the first one.
    std::optional<HUDScreen> hostScreen() const;
    // The first display with a camera housing, if any.
    std::optional<HUDScreen> notchedScreen() const;

    // The desktop's own displays and pointer.
    static HUDScreens& desktop();
};
