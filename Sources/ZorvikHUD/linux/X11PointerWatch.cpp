#include "ZorvikHUD/linux/X11PointerWatch.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

X11PointerWatch::X11PointerWatch() = default;

X11PointerWatch::~X11PointerWatch()
{
    delete notifier;
    if (display != nullptr)
        XCloseDisplay(display);
}

bool X11PointerWatch::open()
{
    if (display != nullptr)
        return true;
    Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return false;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(connection, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(connection, &major, &minor) != Success) {
        XCloseDisplay(connection);
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(connection, DefaultRootWindow(connection), &mask, 1);
    XFlush(connection);
    display = connection;
    notifier = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read);
    connect(notifier, &QSocketNotifier::activated, this, &X11PointerWatch::drain);
    return true;
}

bool X11PointerWatch::start(std::function<void()> moved)
{
    if (!open())
        return false;
    listeners.push_back(std::move(moved));
    return true;
}

void X11PointerWatch::drain()
{
    bool moved = false;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.xcookie.type == GenericEvent && event.xcookie.extension == opcode
            && event.xcookie.evtype == XI_RawMotion)
            moved = true;
    }
    if (!moved)
        return;
    // A burst of motion is one report: listeners read the pointer's position themselves.
    const std::vector<std::function<void()>> copy = listeners;
    for (const std::function<void()>& listener : copy)
        listener();
}

PointerWatch& PointerWatch::desktop()
{
    static X11PointerWatch* watch = new X11PointerWatch;
    return *watch;
}
