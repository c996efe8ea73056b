// SPDX-License-Identifier: Apache-2.0

// The application's one overlay cursor, over the desktop of the application's display connection.
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikAction/cursor/linux/X11CursorDesktop.h"

std::shared_ptr<ZorvikCursorWindow> ZorvikCursorWindow::shared()
{
    // Never destroyed: its windows must not outlive the application object at exit.
    static const auto* instance = new std::shared_ptr<ZorvikCursorWindow>(
        std::make_shared<ZorvikCursorWindow>(22, std::make_shared<X11CursorDesktop>()));
    return *instance;
}
