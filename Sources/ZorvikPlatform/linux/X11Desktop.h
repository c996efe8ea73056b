// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikPlatform/linux/X11Connection.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What the X server and an EWMH window manager, when one runs, say about the desktop's windows: which
// application window is active, which one holds the keyboard, their stacking, owners and names. Works
// without a window manager too (windows are then top-level children of the root).
class X11Desktop {
public:
    // One application window as the desktop stacks it.
    struct Window {
        // The application's own window (the one carrying WM_CLASS and _NET_WM_PID).
        xcb_window_t client = XCB_WINDOW_NONE;
        // Its outermost window (the window manager's frame, when there is one), in root coordinates.
        QRect frame;
        bool overrideRedirect = false;
    };

    struct WindowClass {
        QString instance;
        QString className;
    };

    explicit X11Desktop(std::shared_ptr<X11Connection> connection);

    X11Connection& connection() const { return *x11; }

    // Viewable application windows, front to back.
    std::vector<Window> windowsFrontToBack();
    // The window manager's active window, else the application window holding the keyboard.
    std::optional<xcb_window_t> activeWindow();
    // The application window that receives key events now: the focus window's client, or with focus
    // following the pointer the one under the pointer. Nothing when keys go nowhere (or to the root).
    std::optional<xcb_window_t> keyboardWindow();
    // The application window that contains `window` (itself, a parent, or the client inside a frame).
    std::optional<xcb_window_t> clientOf(xcb_window_t window);

    std::optional<qint32> processId(xcb_window_t client);
    std::optional<WindowClass> windowClass(xcb_window_t client);
    // The desktop-file id the application announces for the window, if any.
    std::optional<QString> desktopFileId(xcb_window_t client);
    std::optional<QString> title(xcb_window_t client);
    // The window's stacking layer in the order of the platform the action layer was written for: 0 for an
    // ordinary window, 3 for one kept above, 20 for a dock, 101 for pop-ups and menus, 1000 and more for
    // windows that never take a click (tooltips, drag icons), below 0 for desktops and windows kept below.
    int layer(xcb_window_t client, bool overrideRedirect);

    // Raises the window and gives it the keyboard, through the window manager when one runs.
    bool activate(xcb_window_t client);

private:
    bool hasClientProperties(xcb_window_t window);
    std::optional<xcb_window_t> findClientBelow(xcb_window_t window, int depth);
    std::optional<xcb_window_t> topLevelOf(xcb_window_t window);
    bool windowManagerSupports(xcb_atom_t hint);

    std::shared_ptr<X11Connection> x11;
};
