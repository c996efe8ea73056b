// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <functional>

// Tells the panels that the pointer moved, wherever it is on the desktop and whichever application has it.
class PointerWatch {
public:
    virtual ~PointerWatch() = default;

    // From now on calls `moved` on the main thread after the pointer moves (several moves between two calls
    // may arrive as one). False when this desktop cannot report pointer moves.
    virtual bool start(std::function<void()> moved) = 0;

    // The desktop's own watch (X11 input events), shared by the panels.
    static PointerWatch& desktop();
};
