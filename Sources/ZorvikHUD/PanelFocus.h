// SPDX-License-Identifier: Apache-2.0

#pragma once

class QWidget;

// Keyboard focus for the panels, which normally never take it: a panel takes it while it hosts a page or the
// user types into it, and gives it back to the application that had it before.
class PanelFocus {
public:
    virtual ~PanelFocus() = default;

    // Makes `window` the keyboard's window and brings it to the front, remembering who had the keyboard.
    virtual void take(QWidget* window) = 0;
    // Returns the keyboard to the window that had it before, or to nobody in particular.
    virtual void giveBack() = 0;

    // The desktop's own (X11) focus.
    static PanelFocus& desktop();
};
