// SPDX-License-Identifier: Apache-2.0

#pragma once

class QWidget;

// What the HUD's own windows ask of the desktop's window manager.
namespace HUDWindows {

// Keeps a shown top-level window on every workspace, also across window-manager restarts; call it each time
// the window is shown. Nothing on a display server without workspaces.
void showOnEveryWorkspace(QWidget& window);

} // namespace HUDWindows
