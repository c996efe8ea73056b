// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/linux/X11UserIdle.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

X11UserIdle::X11UserIdle() = default;

X11UserIdle::~X11UserIdle()
{
    if (display)
        XCloseDisplay(display);
}

std::optional<double> X11UserIdle::secondsSinceLastInput()
{
    // Held over the first opening as well as each query, so that callers on several threads share
    // one connection in turn.
    std::lock_guard guard(lock);
    if (!tried) {
        // Set before the attempt: a display or extension found missing now is not looked for
        // again.
        tried = true;
        display = XOpenDisplay(nullptr);
        int eventBase = 0;
        int errorBase = 0;
        available = display && XScreenSaverQueryExtension(display, &eventBase, &errorBase);
    }
    if (!available)
        return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info)
        return std::nullopt;
    std::optional<double> seconds;
    // The counter is in milliseconds, so 2500 gives 2.5.
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        seconds = double(info->idle) / 1000.0;
    XFree(info);
    return seconds;
}
