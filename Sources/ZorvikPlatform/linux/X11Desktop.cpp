// SPDX-License-Identifier: Apache-2.0

#include "ZorvikPlatform/linux/X11Desktop.h"

#include <QList>

#include <algorithm>
#include <limits>

namespace {

// Answers questions about windows by asking the X server on each call, without keeping window
// state. Clients are found in two directions: clientOf climbs from an inner window towards the
// root, and findClientBelow descends from a frame; both decide by hasClientProperties. The window
// list descends from the root's children, while the active and keyboard windows start from a
// window the server names and go through clientOf. The property readers expect the client found
// this way, not its frame. A window may vanish between two requests, which shows as an empty
// result.
constexpr xcb_window_t pointerRoot = 1;

} // namespace

X11Desktop::X11Desktop(std::shared_ptr<X11Connection> connection)
    : x11(std::move(connection))
{
}

// One of the three properties is enough, and the first hit saves the remaining round trips. Only
// presence matters, so 4 bytes of WM_STATE and the process id will do.
bool X11Desktop::hasClientProperties(xcb_window_t window)
{
    const auto names = x11->atoms({"WM_STATE", "_NET_WM_PID"});
    return x11->property(window, names[0], XCB_ATOM_ANY, false, 4) || x11->property(window, XCB_ATOM_WM_CLASS)
        || x11->property(window, names[1], XCB_ATOM_CARDINAL, false, 4);
}

// Searches depth first and tests `window` itself before its children. A depth of 2 covers the
// window, its children and its grandchildren.
std::optional<xcb_window_t> X11Desktop::findClientBelow(xcb_window_t window, int depth)
{
    if (hasClientProperties(window))
        return window;
    if (depth == 0)
        return std::nullopt;
    xcb_connection_t* c = x11->raw();
    auto tree = X11Connection::own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // Children are listed bottom to top, so walking from the end finds the topmost client first.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        if (auto client = findClientBelow(children[i], depth - 1))
            return client;
    }
    return std::nullopt;
}

// Climbs to the ancestor that is a direct child of the root: the frame, or the window itself when
// nothing encloses it. Each step is a round trip and the tree may change in between, so the climb
// ends after 64 steps.
std::optional<xcb_window_t> X11Desktop::topLevelOf(xcb_window_t window)
{
    xcb_connection_t* c = x11->raw();
    for (int guard = 0; guard < 64 && window != XCB_WINDOW_NONE; ++guard) {
        auto tree = X11Connection::own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return std::nullopt;
        // The root has no parent, so it ends up here too and yields nothing.
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window == tree->root ? std::nullopt : std::optional(window);
        window = tree->parent;
    }
    return std::nullopt;
}

// The nearest window with client properties wins on the way up. If there is none, the window may
// be part of a frame's decoration: for a title bar T in frame F beside client C, neither T nor F
// has the properties, so topLevelOf gives F and findClientBelow finds C inside it.
std::optional<xcb_window_t> X11Desktop::clientOf(xcb_window_t window)
{
    if (window == XCB_WINDOW_NONE || window == x11->root())
        return std::nullopt;
    // The window itself or one of its parents may be the client (focus often sits on an inner window).
    xcb_connection_t* c = x11->raw();
    for (xcb_window_t current = window; current != XCB_WINDOW_NONE && current != x11->root();) {
        if (hasClientProperties(current))
            return current;
        auto tree = X11Connection::own(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
        if (!tree)
            return std::nullopt;
        current = tree->parent;
    }
    // A window manager's frame holds the client inside it.
    if (const auto top = topLevelOf(window))
        return findClientBelow(*top, 2);
    return std::nullopt;
}

std::vector<X11Desktop::Window> X11Desktop::windowsFrontToBack()
{
    xcb_connection_t* c = x11->raw();
    auto tree = X11Connection::own(xcb_query_tree_reply(c, xcb_query_tree(c, x11->root()), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());

    // Ask for every child's attributes and geometry at once; most top-level windows are unmapped.
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(count);
    std::vector<xcb_get_geometry_cookie_t> geometryCookies(count);
    for (int i = 0; i < count; ++i) {
        attributeCookies[i] = xcb_get_window_attributes(c, children[i]);
        geometryCookies[i] = xcb_get_geometry(c, children[i]);
    }
    std::vector<Window> windows;
    // The root lists its children bottom to top.
    std::vector<std::pair<xcb_window_t, Window>> viewable;
    for (int i = 0; i < count; ++i) {
        // Both replies are fetched before either is judged, since a reply left uncollected would
        // stay queued in xcb.
        auto attributes = X11Connection::own(xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr));
        auto geometry = X11Connection::own(xcb_get_geometry_reply(c, geometryCookies[i], nullptr));
        // A window destroyed since the tree was read has no reply. Input-only windows can be
        // viewable yet show nothing, so they are left out.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        Window window;
        // The position is relative to the parent, which is the root here, so it needs no
        // translation.
        window.frame = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        window.overrideRedirect = attributes->override_redirect;
        viewable.emplace_back(children[i], window);
    }
    // Walking backwards turns bottom-to-top into front-to-back. The client search costs several
    // round trips, so it runs only for windows that passed the filter; those without a client are
    // dropped.
    for (auto it = viewable.rbegin(); it != viewable.rend(); ++it) {
        if (const auto client = findClientBelow(it->first, 2)) {
            it->second.client = *client;
            windows.push_back(it->second);
        }
    }
    return windows;
}

std::optional<xcb_window_t> X11Desktop::activeWindow()
{
    const auto active = x11->values(x11->root(), x11->atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    // The property may be missing, hold no window or name one that is gone. All three cases fall
    // through to the keyboard focus.
    if (!active.empty() && active.front() != XCB_WINDOW_NONE) {
        if (auto client = clientOf(active.front()))
            return client;
    }
    return keyboardWindow();
}

std::optional<xcb_window_t> X11Desktop::keyboardWindow()
{
    xcb_connection_t* c = x11->raw();
    auto focus = X11Connection::own(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    if (!focus || focus->focus == XCB_WINDOW_NONE)
        return std::nullopt;
    xcb_window_t window = focus->focus;
    // The value 1 is no window id but means that the focus follows the pointer. The pointer's
    // child of the root is then the top-level window under it, often a frame, from which clientOf
    // finds the client.
    if (window == pointerRoot) {
        auto pointer = X11Connection::own(xcb_query_pointer_reply(c, xcb_query_pointer(c, x11->root()), nullptr));
        if (!pointer || pointer->child == XCB_WINDOW_NONE)
            return std::nullopt;
        window = pointer->child;
    }
    return clientOf(window);
}

std::optional<qint32> X11Desktop::processId(xcb_window_t client)
{
    const auto pid = x11->values(client, x11->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    // Zero and values above 2147483647 are refused; the latter would turn negative in a qint32.
    if (pid.empty() || pid.front() == 0 || pid.front() > quint32(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return qint32(pid.front());
}

std::optional<X11Desktop::WindowClass> X11Desktop::windowClass(xcb_window_t client)
{
    const auto value = x11->property(client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, false, 4096);
    if (!value || value->format != 8)
        return std::nullopt;
    // WM_CLASS holds two zero-terminated strings: "xterm\0XTerm\0" splits into "xterm", "XTerm"
    // and an empty rest. value() gives an empty array for a missing part, so a short property
    // needs no range check.
    const QList<QByteArray> parts = value->data.split('\0');
    WindowClass result;
    result.instance = QString::fromLocal8Bit(parts.value(0));
    result.className = QString::fromLocal8Bit(parts.value(1));
    if (result.instance.isEmpty() && result.className.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<QString> X11Desktop::desktopFileId(xcb_window_t client)
{
    for (const char* name : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        auto id = x11->text(client, x11->atom(name));
        if (id && !id->isEmpty()) {
            // The suffix has 8 characters: "org.example.App.desktop" becomes "org.example.App".
            // Both spellings thus give the same id.
            if (id->endsWith(QStringLiteral(".desktop")))
                id->chop(8);
            return id;
        }
    }
    return std::nullopt;
}

std::optional<QString> X11Desktop::title(xcb_window_t client)
{
    // An empty _NET_WM_NAME counts as missing, while an empty WM_NAME below is returned as it is.
    if (auto name = x11->text(client, x11->atom("_NET_WM_NAME")); name && !name->isEmpty())
        return name;
    return x11->text(client, XCB_ATOM_WM_NAME);
}

// The first matching test decides, so their order matters: an override-redirect tooltip gets 1000,
// not 101, and a dock marked as above stays at 20.
int X11Desktop::layer(xcb_window_t client, bool overrideRedirect)
{
    // The tests below use positions in this list, so a new name belongs at the end.
    const auto names = x11->atoms({"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_DND",
        "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_STATE",
        "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW"});
    const auto types = x11->values(client, names[0], XCB_ATOM_ATOM);
    const auto has = [](const std::vector<quint32>& list, xcb_atom_t atom) {
        return std::find(list.begin(), list.end(), atom) != list.end();
    };
    if (has(types, names[1]) || has(types, names[2]))
        return 1000;
    if (has(types, names[4]))
        return -1000;
    if (has(types, names[3]))
        return 20;
    if (overrideRedirect || has(types, names[5]))
        return 101;
    // Read only once type and override-redirect have left the layer open, which saves the round
    // trip otherwise. A window marked both above and below gets 3.
    const auto states = x11->values(client, names[6], XCB_ATOM_ATOM);
    if (has(states, names[7]))
        return 3;
    if (has(states, names[8]))
        return -1;
    return 0;
}

bool X11Desktop::windowManagerSupports(xcb_atom_t hint)
{
    // Without the property the list is empty and the answer is no, which sends activate down its
    // direct path.
    const auto supported = x11->values(x11->root(), x11->atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), hint) != supported.end();
}

// What success means depends on the path. Through the window manager, true says only that the
// server processed the message; the manager may act later or refuse. On the direct path, it means
// that the server accepted the focus change.
bool X11Desktop::activate(xcb_window_t client)
{
    xcb_connection_t* c = x11->raw();
    const xcb_atom_t activeHint = x11->atom("_NET_ACTIVE_WINDOW");
    if (windowManagerSupports(activeHint)) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = client;
        message.type = activeHint;
        message.data.data32[0] = 2; // a request on the user's behalf, like a pager's
        message.data.data32[1] = XCB_CURRENT_TIME;
        // The message goes to the root, where a window manager listens with the substructure
        // masks; its window field names the client to activate.
        xcb_send_event(c, 0, x11->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        return x11->sync();
    }
    // Without a window manager nobody else raises or focuses windows.
    const std::optional<xcb_window_t> top = topLevelOf(client);
    // Stacking applies among siblings, so the child of the root is raised; raising a client inside
    // a frame would leave the frame where it was.
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, top.value_or(client), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    // A checked request gives an error or null, for instance an error when the window is not
    // viewable. Null also comes from a lost connection, hence the second test below.
    auto checked = X11Connection::own(
        xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, client, XCB_CURRENT_TIME)));
    return !checked && !x11->isBroken();
}
