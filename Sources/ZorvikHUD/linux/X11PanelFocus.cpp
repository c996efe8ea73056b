// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/linux/X11PanelFocus.h"

#include "ZorvikPlatform/linux/X11Desktop.h"

#include <QWidget>

#include <utility>

// Remembers the window that was active before a panel took the keyboard, so that giveBack() can
// activate it again. Without an X connection, take() still raises and activates the panel, while
// giveBack() does nothing.
X11PanelFocus::X11PanelFocus()
{
    if (std::shared_ptr<X11Connection> connection = X11Connection::open())
        desktop = std::make_unique<X11Desktop>(std::move(connection));
}

X11PanelFocus::~X11PanelFocus() = default;

void X11PanelFocus::take(QWidget* window)
{
    if (window == nullptr)
        return;
    if (desktop) {
        const std::optional<xcb_window_t> active = desktop->activeWindow();
        const std::optional<xcb_window_t> ours = desktop->clientOf(xcb_window_t(window->winId()));
        // If the panel is already active, the earlier window stays remembered; otherwise a second
        // take() would make the panel its own return target.
        if (active && (!ours || *active != *ours))
            previous = *active;
    }
    window->raise();
    window->activateWindow();
}

void X11PanelFocus::giveBack()
{
    if (!desktop)
        return;
    // The exchange empties the memory, so one take() is answered by at most one return to that
    // window.
    const std::optional<unsigned int> target = std::exchange(previous, std::nullopt);
    if (target && desktop->activate(*target))
        return;
    // Nobody to return to: let the keyboard follow the pointer, as on a desktop without a window manager.
    xcb_set_input_focus(
        desktop->connection().raw(), XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    xcb_flush(desktop->connection().raw());
}

PanelFocus& PanelFocus::desktop()
{
    static X11PanelFocus* focus = new X11PanelFocus;
    return *focus;
}
