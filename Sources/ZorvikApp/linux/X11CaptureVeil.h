// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/CaptureVeil.h"

#include <memory>

// Veils every shown top-level window of the application by unmapping its X window behind Qt's back: the map,
// unmap and focus notices that this causes never reach Qt, so for Qt, the HUD and its widgets the windows stay
// shown, exposed and focused, and nothing that watches them (hide and show handlers, focus give-back, rests)
// runs. Lifting maps them again and hands the keyboard back to the window that had it, unless another window
// took it meanwhile. Nothing without an X11 display.
class X11CaptureVeil final : public CaptureVeil {
public:
    X11CaptureVeil();
    ~X11CaptureVeil() override;
    X11CaptureVeil(const X11CaptureVeil&) = delete;
    X11CaptureVeil& operator=(const X11CaptureVeil&) = delete;

    void cover() override;
    void lift() override;

private:
    struct State;
    std::shared_ptr<State> state;
};
