// SPDX-License-Identifier: Apache-2.0

#include "ZorvikPlatform/linux/X11Connection.h"

#include <poll.h>

#include <cstring>
#include <string>

// Turns xcb's requests and replies into owned results, where a failure comes back as an empty
// value. Most lookups send one request and wait for its reply at once; atoms sends a whole batch
// first and keeps what it learns in a cache guarded by atomLock. property is the base of text and
// values, which add their own checks on the unit size. open hands the raw connection to the
// object, and the destructor closes it.
std::shared_ptr<X11Connection> X11Connection::open(const QByteArray& displayName)
{
    int screenNumber = 0;
    xcb_connection_t* connection
        = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (!connection)
        return nullptr;
    // xcb_connect reports failure through the connection's error state, not through null, and even
    // a failed connection must be released with xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A display name may carry a screen number: ":0.1" gives 1, so the iterator moves one step. If
    // the server has fewer screens, rem reaches 0 and open gives up.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::shared_ptr<X11Connection>(new X11Connection(connection, screens.data));
}

// `screen` points into the setup data that xcb keeps with the connection, so it stays valid until
// the destructor disconnects and must not be freed.
X11Connection::X11Connection(xcb_connection_t* connection, const xcb_screen_t* screen)
    : connection(connection)
    , defaultScreen(screen)
{
}

X11Connection::~X11Connection()
{
    xcb_disconnect(connection);
}

bool X11Connection::isBroken() const
{
    return xcb_connection_has_error(connection) != 0;
}

xcb_atom_t X11Connection::atom(const char* name)
{
    return atoms({name}).front();
}

// Works in two passes: send a request for each name not in the cache, then collect the replies.
// With three names and one of them cached, two requests go out before the first wait. Results keep
// the order of `names`. A name whose request failed stays XCB_ATOM_NONE and is not cached, so a
// later call asks again.
std::vector<xcb_atom_t> X11Connection::atoms(const std::vector<const char*>& names)
{
    std::vector<xcb_atom_t> result(names.size(), XCB_ATOM_NONE);
    std::vector<std::optional<xcb_intern_atom_cookie_t>> cookies(names.size());
    {
        // The lock covers the cache lookup and the sending, not the wait for replies. Two threads
        // may therefore ask for the same name at once; the server gives both the same atom, and
        // the second emplace changes nothing.
        std::lock_guard guard(atomLock);
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (auto known = interned.find(names[i]); known != interned.end())
                result[i] = known->second;
            else
                cookies[i]
                    = xcb_intern_atom(connection, 0, uint16_t(std::char_traits<char>::length(names[i])), names[i]);
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!cookies[i])
            continue;
        if (auto reply = own(xcb_intern_atom_reply(connection, *cookies[i], nullptr))) {
            result[i] = reply->atom;
            std::lock_guard guard(atomLock);
            interned.emplace(names[i], reply->atom);
        }
    }
    return result;
}

QByteArray X11Connection::atomName(xcb_atom_t atom)
{
    auto reply = own(xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply has no terminating zero, so its length has to be passed.
    return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// The server counts the length in 4-byte units, so `maxBytes` is rounded up: 4 asks for one unit,
// 5 for two. A longer value comes back cut. When `type` does not match the stored type, the server
// sends the real type without data, so the result is a Property with empty data. With `remove` the
// server deletes the property only if the type matched and the value was read to its end.
std::optional<X11Connection::Property> X11Connection::property(
    xcb_window_t window, xcb_atom_t name, xcb_atom_t type, bool remove, quint32 maxBytes)
{
    auto reply = own(xcb_get_property_reply(
        connection, xcb_get_property(connection, remove ? 1 : 0, window, name, type, 0, (maxBytes + 3) / 4), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return std::nullopt;
    Property property;
    property.type = reply->type;
    property.format = reply->format;
    // The value's length is given in bytes, whatever the unit size.
    property.data = QByteArray(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
    return property;
}

std::optional<QString> X11Connection::text(xcb_window_t window, xcb_atom_t name)
{
    const auto value = property(window, name, XCB_ATOM_ANY, false, 1u << 16);
    if (!value || value->format != 8)
        return std::nullopt;
    QByteArray bytes = value->data;
    // Text properties may end in a terminating zero.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    // Type STRING is Latin-1 by convention; each other 8-bit type is decoded as UTF-8.
    if (value->type == XCB_ATOM_STRING)
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

std::vector<quint32> X11Connection::values(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    const auto value = property(window, name, type);
    if (!value || value->format != 32)
        return {};
    // xcb packs 32-bit values in 4 bytes each, so 12 bytes give three values. Copying them avoids
    // reading the byte array through a pointer of another type.
    std::vector<quint32> result(std::size_t(value->data.size()) / 4);
    if (!result.empty())
        std::memcpy(result.data(), value->data.constData(), result.size() * 4);
    return result;
}

std::optional<QRect> X11Connection::frame(xcb_window_t window)
{
    auto geometry = own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return std::nullopt;
    // The geometry's own position is relative to the parent, which may be a window manager's
    // frame, so the window's origin is translated to the root instead.
    auto translated = own(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root(), 0, 0), nullptr));
    if (!translated)
        return std::nullopt;
    return QRect(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
}

std::optional<QRect> X11Connection::rootFrame()
{
    // Asked of the server each time, because the size in screen() dates from when the connection
    // was opened.
    auto geometry = own(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root()), nullptr));
    if (!geometry)
        return std::nullopt;
    return QRect(0, 0, geometry->width, geometry->height);
}

bool X11Connection::sync()
{
    // The server handles a connection's requests in order, so this reply proves that the earlier
    // ones were processed. The focus it carries is not used.
    auto reply = own(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return reply && !isBroken();
}

quint32 X11Connection::maximumRequestBytes() const
{
    // xcb gives the limit in 4-byte units: 65535 units are 262140 bytes.
    return xcb_get_maximum_request_length(connection) * 4;
}

// Each turn empties the queue, then checks the deadline, then sleeps until the socket is readable.
// An event already there is thus found even when the deadline has passed. Nothing here flushes, so
// requests whose events are awaited must be sent before the call.
X11Connection::Reply<xcb_generic_event_t> X11Connection::waitForEvent(
    const EventFilter& wanted, std::chrono::steady_clock::time_point deadline,
    const std::function<void(const xcb_generic_event_t*)>& other)
{
    for (;;) {
        // xcb may have moved events from the socket into its queue while reading a reply. poll
        // would not report those, so the queue comes first.
        while (auto event = own(xcb_poll_for_event(connection))) {
            if (wanted(event.get()))
                return event;
            if (other)
                other(event.get());
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (isBroken() || left.count() <= 0)
            return own<xcb_generic_event_t>(nullptr);
        // The cast above rounds down: 2.7 ms left becomes 2, and the added 1 makes the sleep 3 ms,
        // so the loop does not spin just short of the deadline.
        pollfd readable {xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&readable, 1, int(left.count()) + 1);
    }
}
