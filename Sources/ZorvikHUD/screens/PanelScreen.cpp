// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/PanelScreen.h"

#include <algorithm>

// Holds at most one shown screen. The open, close and toggle calls update it and return the change
// the host has to carry out, while the size functions derive the panel's measures from it.
bool PanelScreen::hosts(const QString& screen)
{
    return screen == u"settings";
}

QSizeF PanelScreen::contentSize(const QString&)
{
    return {640, 620};
}

PanelScreen::Change PanelScreen::open(const QString& screen)
{
    if (!hosts(screen) || shown == screen)
        return Change::unchanged();
    shown = screen;
    return Change::present(screen);
}

PanelScreen::Change PanelScreen::close(const QString& screen)
{
    if (shown != screen)
        return Change::unchanged();
    shown.reset();
    return Change::dismiss(screen);
}

PanelScreen::Change PanelScreen::toggle(const QString& screen)
{
    return shown == screen ? close(screen) : open(screen);
}

qreal PanelScreen::shownHeight(qreal chrome, qreal screenHeight)
{
    // The preferred height is the upper limit, even over the minimum body. With chrome 100, a
    // display of 1000 gives 720 (976 capped), one of 600 gives 576, and one of 300 gives 340, the
    // minimum.
    return std::min(std::max(chrome + minimumBody, screenHeight - bottomInset), chrome + contentSize({}).height());
}

QSizeF PanelScreen::windowSize(QSizeF panel, qreal chrome, qreal screenHeight) const
{
    if (!shown)
        return panel;
    // The width only ever grows to fit the screen, but the height replaces the panel's own.
    return {std::max(panel.width(), contentSize(*shown).width()), shownHeight(chrome, screenHeight)};
}

qreal PanelScreen::bodyHeight(QSizeF, qreal chrome, qreal screenHeight) const
{
    if (!shown)
        return 0;
    return shownHeight(chrome, screenHeight) - chrome;
}
