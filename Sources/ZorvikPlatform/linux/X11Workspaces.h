// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

class X11Connection;

// Keeping a window of ours on every workspace: sticky (_NET_WM_STATE_STICKY) on all desktops
// (_NET_WM_DESKTOP 0xFFFFFFFF). Both are written on the window, where a window manager that starts later (or
// restarts) reads them, and asked of the running window manager, which owns them while the window is shown.
namespace X11Workspaces {

void showOnEvery(quint32 window, X11Connection& x11);
// On the application's display, over a connection kept for later calls; nothing without an X server.
void showOnEvery(quint32 window);

} // namespace X11Workspaces
