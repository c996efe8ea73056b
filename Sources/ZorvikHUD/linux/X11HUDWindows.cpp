// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/HUDWindows.h"
#include "ZorvikPlatform/linux/X11Workspaces.h"

#include <QGuiApplication>
#include <QWidget>

namespace HUDWindows {

void showOnEveryWorkspace(QWidget& window)
{
    // Only an X server's window ids mean anything to it.
    if (QGuiApplication::platformName() == u"xcb")
        X11Workspaces::showOnEvery(quint32(window.winId()));
}

} // namespace HUDWindows
