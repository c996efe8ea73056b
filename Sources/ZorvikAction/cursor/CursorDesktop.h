// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>
#include <QRectF>

#include <chrono>
#include <vector>

class QWidget;

// What the overlay cursor needs of the desktop, asked on the main thread: where the pointer is, where the
// screens are (global top-left coordinates) and how often they refresh, and how to be sure that windows it
// just hid are off the screen.
class CursorDesktop {
public:
    virtual ~CursorDesktop() = default;

    virtual QPointF pointer() = 0;
    // In the system's order with the primary screen (the one whose top-left corner is the origin of the
    // cursor's coordinates) first; empty when there is no screen.
    virtual std::vector<QRectF> screens() = 0;
    // Frames a second of the primary screen.
    virtual double refreshRate() = 0;
    // Puts one of the cursor's windows that is on screen already in front of every other window.
    virtual void bringToFront(QWidget& window) = 0;
    // Makes the display server carry out what the windows asked so far (hiding them, say), and gives how long
    // after that a compositor may still show them.
    virtual std::chrono::milliseconds sync() = 0;
};
