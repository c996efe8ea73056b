// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/linux/X11PointerWatch.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace {

// Turns recorded pointer motion into listener calls. The first successful start() opens two
// connections: control manages the record context and data carries its stream. A notifier on data
// runs drain(), which has Xlib call this function for the waiting records, then calls the
// listeners once if sawMotion was set.
void recorded(XPointer closure, XRecordInterceptData* intercepted)
{
    // Other categories, such as the start-of-data notice, carry no motion.
    if (intercepted->category == XRecordFromServer)
        reinterpret_cast<X11PointerWatch*>(closure)->sawMotion = true;
    // The callback owns the intercepted data, so it is freed whatever its category.
    XRecordFreeData(intercepted);
}

} // namespace

X11PointerWatch::X11PointerWatch() = default;

X11PointerWatch::~X11PointerWatch()
{
    close();
}

void X11PointerWatch::close()
{
    // The notifier goes first, so it never watches a closed descriptor.
    delete notifier;
    notifier = nullptr;
    if (control != nullptr && context != 0) {
        // Disabling goes through control because data is taken up by the enabled context.
        XRecordDisableContext(control, context);
        XRecordFreeContext(control, context);
        XSync(control, False);
    }
    context = 0;
    if (data != nullptr)
        XCloseDisplay(data);
    if (control != nullptr)
        XCloseDisplay(control);
    data = control = nullptr;
}

bool X11PointerWatch::open()
{
    if (data != nullptr)
        return true;
    control = XOpenDisplay(nullptr);
    data = XOpenDisplay(nullptr);
    int major = 0;
    int minor = 0;
    if (control == nullptr || data == nullptr || !XRecordQueryVersion(control, &major, &minor)) {
        close();
        return false;
    }
    XRecordRange* range = XRecordAllocRange();
    if (range == nullptr) {
        close();
        return false;
    }
    range->device_events.first = MotionNotify;
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
    XFree(range);
    // The server must know the context before the other connection names it.
    XSync(control, False);
    // The asynchronous form returns at once, leaving the records to drain().
    if (context == 0 || !XRecordEnableContextAsync(data, context, recorded, reinterpret_cast<XPointer>(this))) {
        close();
        return false;
    }
    notifier = new QSocketNotifier(ConnectionNumber(data), QSocketNotifier::Read);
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
    sawMotion = false;
    XRecordProcessReplies(data);
    if (!sawMotion)
        return;
    // A burst of motion is one report: listeners read the pointer's position themselves.
    const std::vector<std::function<void()>> copy = listeners;
    // Iterating over the copy lets a listener call start() without invalidating the loop; the
    // newcomer is first called on the next report.
    for (const std::function<void()>& listener : copy)
        listener();
}

PointerWatch& PointerWatch::desktop()
{
    static X11PointerWatch* watch = new X11PointerWatch;
    return *watch;
}
