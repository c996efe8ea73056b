// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/cursor/linux/X11CursorDesktop.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Answers the cursor's desktop questions through Qt, and turns to raw xcb just to learn whether a
// compositing manager runs. That answer picks the delay `sync` hands back, and it is asked anew on
// each call, so a compositor that started or ended meanwhile is noticed. xcb replies are malloc'ed
// memory owned by the caller, hence the pointer that frees them.
template<class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Whether a compositing manager runs on the application's X screen (it owns _NET_WM_CM_S<screen>).
bool compositorRuns()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* c = x11->connection();
    const std::string name = "_NET_WM_CM_S0";
    // The 1 asks for the atom only if it exists already: a name nobody has interned comes back as
    // XCB_ATOM_NONE, which means no compositor.
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.c_str()), nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

QPointF X11CursorDesktop::pointer()
{
    return QCursor::pos();
}

std::vector<QRectF> X11CursorDesktop::screens()
{
    std::vector<QRectF> frames;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        frames.emplace_back(primary->geometry());
    // The primary went in first, so it is skipped here to appear once.
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            frames.emplace_back(screen->geometry());
    }
    return frames;
}

double X11CursorDesktop::refreshRate()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->refreshRate() : 60.0;
}

void X11CursorDesktop::bringToFront(QWidget& window)
{
    window.raise();
}

std::chrono::milliseconds X11CursorDesktop::sync()
{
    // This also processes pending Qt events, so other handlers may run before it returns.
    QGuiApplication::sync();
    return compositorRuns() ? compositorRepaint : exposeRepaint;
}
