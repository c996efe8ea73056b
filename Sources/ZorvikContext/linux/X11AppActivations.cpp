// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContext/linux/X11AppActivations.h"

#include "ZorvikPlatform/linux/X11Desktop.h"

#include <QSocketNotifier>

#include <vector>

// Turns changes of the root window's active-window property into calls of the registered
// callbacks. The constructor subscribes to root property changes, takes the current process as the
// baseline and lets a socket notifier run readEvents(), which compares the active process with
// lastPid. If the connection cannot be set up, callbacks can still be added and removed, but none
// is ever called.
X11AppActivations::X11AppActivations(QByteArray displayName)
{
    auto connection = X11Connection::open(displayName);
    if (!connection)
        return;
    desktop = std::make_shared<X11Desktop>(std::move(connection));
    X11Connection& x11 = desktop->connection();
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(x11.raw(), x11.root(), XCB_CW_EVENT_MASK, &events);
    if (!x11.sync()) {
        desktop.reset();
        return;
    }
    lastPid = activePid();
    notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(x11.raw()), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

X11AppActivations::~X11AppActivations() = default;

AppActivations::Registration X11AppActivations::add(std::function<void()> onActivation)
{
    // Numbers count up from 1 and are not reused on removal, so removing an old registration twice
    // cannot hit a newer one.
    const Registration registration = next++;
    callbacks.emplace(registration, std::move(onActivation));
    return registration;
}

void X11AppActivations::remove(Registration registration)
{
    callbacks.erase(registration);
}

std::optional<qint32> X11AppActivations::activePid()
{
    const auto window = desktop->activeWindow();
    return window ? desktop->processId(*window) : std::nullopt;
}

void X11AppActivations::readEvents()
{
    X11Connection& x11 = desktop->connection();
    const xcb_atom_t activeWindow = x11.atom("_NET_ACTIVE_WINDOW");
    bool changed = false;
    // Events already in xcb's queue no longer make the socket readable, so the loop runs until the
    // queue is empty.
    while (auto event = X11Connection::own(xcb_poll_for_event(x11.raw()))) {
        // The top bit marks events sent by another client: 156 (28 + 128) is still a property
        // notification, 28.
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        changed = changed || (property->window == x11.root() && property->atom == activeWindow);
    }
    if (x11.isBroken()) {
        // The server went away: nothing more will come.
        notifier.reset();
        return;
    }
    if (!changed)
        return;
    // Another window of the same application is no activation.
    const std::optional<qint32> pid = activePid();
    // Only the state after the whole batch counts: a switch from process 100 to 200 and back
    // within one batch announces nothing.
    if (pid == lastPid)
        return;
    lastPid = pid;
    // Callbacks are copied first because one of them may add or remove registrations, which could
    // invalidate the map iterator. One removed during this round is still called.
    std::vector<std::function<void()>> due;
    for (const auto& [registration, callback] : callbacks)
        due.push_back(callback);
    for (const auto& callback : due)
        callback();
}
