// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

// A connection of our own to the X server. XCB serialises requests, so one connection may be used from any
// thread; and unlike Xlib it never ends the process: a failed request gives no reply, and a lost server
// marks the connection broken, after which every request fails quietly.
class X11Connection {
public:
    // A reply owned by the caller.
    template<class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        int format = 0;
        QByteArray data;
    };

    // The display named by `displayName`, or by $DISPLAY when it is empty; nothing when no server answers.
    static std::shared_ptr<X11Connection> open(const QByteArray& displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* raw() const { return connection; }
    const xcb_screen_t& screen() const { return *defaultScreen; }
    xcb_window_t root() const { return defaultScreen->root; }
    bool isBroken() const;

    template<class T> static Reply<T> own(T* reply) { return Reply<T>(reply, &std::free); }

    // The atom of a name, interned once and remembered.
    xcb_atom_t atom(const char* name);
    // Interns several names with one round trip.
    std::vector<xcb_atom_t> atoms(const std::vector<const char*>& names);
    QByteArray atomName(xcb_atom_t atom);

    // A property read whole (up to `maxBytes`); nothing when it is absent or cannot be read.
    std::optional<Property> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type = XCB_ATOM_ANY,
        bool remove = false, quint32 maxBytes = 1u << 24);
    // A text property in UTF-8 or Latin-1.
    std::optional<QString> text(xcb_window_t window, xcb_atom_t name);
    // A list of 32-bit values (CARDINAL, WINDOW, ATOM).
    std::vector<quint32> values(xcb_window_t window, xcb_atom_t name, xcb_atom_t type);

    // The window's rectangle in root coordinates; nothing when it is gone.
    std::optional<QRect> frame(xcb_window_t window);
    // The root's size, which follows screen changes.
    std::optional<QRect> rootFrame();

    // A round trip: true when the server answered everything sent so far.
    bool sync();
    // The first event `wanted` accepts, each other event read meanwhile handed to `other`; nothing once
    // `deadline` passes or the connection breaks. For connections whose events no one else reads.
    using EventFilter = std::function<bool(const xcb_generic_event_t*)>;
    Reply<xcb_generic_event_t> waitForEvent(const EventFilter& wanted, std::chrono::steady_clock::time_point deadline,
        const std::function<void(const xcb_generic_event_t*)>& other = {});
    // The largest request the server accepts, in bytes.
    quint32 maximumRequestBytes() const;

private:
    X11Connection(xcb_connection_t* connection, const xcb_screen_t* screen);

    xcb_connection_t* connection;
    const xcb_screen_t* defaultScreen;
    std::mutex atomLock;
    std::unordered_map<std::string, xcb_atom_t> interned;
};
