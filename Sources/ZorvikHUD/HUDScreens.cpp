// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/HUDScreens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Turns Qt's screens into HUDScreen values and chooses the one that hosts the display. The desktop
// implementation asks Qt anew on each call, and the choice rests on the virtual methods alone, so
// another implementation gets the same order of preference.
HUDScreen describe(const QScreen& screen)
{
    // X11 screens have no camera housing: no safe area, no strips beside it.
    return HUDScreen {screen.geometry(), screen.availableGeometry(), 0, std::nullopt, std::nullopt, screen.name()};
}

class DesktopScreens final : public HUDScreens {
public:
    QList<HUDScreen> screens() const override
    {
        QList<HUDScreen> out;
        for (const QScreen* screen : QGuiApplication::screens())
            out.append(describe(*screen));
        return out;
    }

    std::optional<HUDScreen> mainScreen() const override
    {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            return describe(*screen);
        return std::nullopt;
    }

    QPoint pointerLocation() const override { return QCursor::pos(); }
};

} // namespace

std::optional<HUDScreen> HUDScreens::notchedScreen() const
{
    for (const HUDScreen& screen : screens()) {
        if (screen.safeAreaTop > 0)
            return screen;
    }
    return std::nullopt;
}

std::optional<HUDScreen> HUDScreens::hostScreen() const
{
    // Never matches for the desktop's own screens, whose safe area is 0, so there the primary
    // screen comes first.
    if (std::optional<HUDScreen> notched = notchedScreen())
        return notched;
    if (std::optional<HUDScreen> main = mainScreen())
        return main;
    const QList<HUDScreen> all = screens();
    // Reached when no screen is the main one; with no screens at all the caller gets no host.
    if (!all.isEmpty())
        return all.first();
    return std::nullopt;
}

HUDScreens& HUDScreens::desktop()
{
    static DesktopScreens screens;
    return screens;
}
