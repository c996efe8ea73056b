// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/XTestKeyboard.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// Sends fake key events over a display connection that opens with the object and closes with it.
// When no display can be opened, isOpen is false and the key calls and sync do nothing. Events are
// flushed at once but not waited for, so call sync before relying on their effect.
struct XTestKeyboard::Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }

    void send(const QByteArray& key, bool down)
    {
        if (!display)
            return;
        // A key code carries no modifiers, so a capital letter does not bring its own Shift.
        const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.constData()));
        XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
        XFlush(display);
    }
};

XTestKeyboard::XTestKeyboard()
    : connection(std::make_unique<Connection>())
{
}

XTestKeyboard::~XTestKeyboard() = default;

bool XTestKeyboard::isOpen() const
{
    return connection->display != nullptr;
}

void XTestKeyboard::press(const QByteArray& key)
{
    connection->send(key, true);
}

void XTestKeyboard::release(const QByteArray& key)
{
    connection->send(key, false);
}

void XTestKeyboard::tap(const QByteArray& key)
{
    press(key);
    release(key);
}

void XTestKeyboard::sync()
{
    if (connection->display)
        XSync(connection->display, False);
}
