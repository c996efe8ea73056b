// SPDX-License-Identifier: Apache-2.0

#include "ZorvikPlatform/linux/X11Workspaces.h"

#include "ZorvikPlatform/linux/X11DesktopSource.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Writes a window's desktop and sticky properties, then sends the matching requests to the root
// through ask. The overload with a connection does the work; the other one borrows a connection
// from a source shared by its calls. No result is awaited from the window manager, so a return
// does not mean that it has acted.
constexpr uint32_t everyDesktop = 0xFFFFFFFF;
// The source of a request in an EWMH message: a normal application.
constexpr uint32_t fromApplication = 1;
// The action that sets a state whether or not it is already set, so repeated calls do no harm.
constexpr uint32_t add = 1;

// The five values fill the message's 20 data bytes exactly. The event is only queued here; the
// caller flushes.
void ask(X11Connection& x11, xcb_window_t window, xcb_atom_t type, std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    std::memcpy(message.data.data32, data.data(), sizeof message.data.data32);
    xcb_send_event(x11.raw(), 0, x11.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
}

} // namespace

namespace X11Workspaces {

void showOnEvery(quint32 window, X11Connection& x11)
{
    if (window == XCB_WINDOW_NONE)
        return;
    const auto atoms = x11.atoms({"_NET_WM_DESKTOP", "_NET_WM_STATE", "_NET_WM_STATE_STICKY"});
    const xcb_atom_t desktop = atoms[0], state = atoms[1], sticky = atoms[2];
    xcb_change_property(x11.raw(), XCB_PROP_MODE_REPLACE, window, desktop, XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    // Appending keeps the window's other states, and looking first avoids a second sticky entry on
    // repeated calls.
    const std::vector<quint32> states = x11.values(window, state, XCB_ATOM_ATOM);
    if (std::find(states.begin(), states.end(), sticky) == states.end())
        xcb_change_property(x11.raw(), XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    // The two messages place the source differently: second for the desktop, fourth for the state,
    // after the action and two state slots, of which the second stays 0.
    ask(x11, window, desktop, {everyDesktop, fromApplication, 0, 0, 0});
    ask(x11, window, state, {add, sticky, 0, fromApplication, 0});
    // No reply is read after the messages, so without this they could linger in xcb's buffer.
    xcb_flush(x11.raw());
}

void showOnEvery(quint32 window)
{
    static X11DesktopSource source;
    // The local pointer keeps the connection alive for the whole call, even if another thread
    // makes the source replace it.
    if (const auto desktop = source.desktop())
        showOnEvery(window, desktop->connection());
}

} // namespace X11Workspaces
