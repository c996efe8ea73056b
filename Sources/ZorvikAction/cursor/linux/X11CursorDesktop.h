// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/cursor/CursorDesktop.h"

// The desktop as the application's display connection shows it. On an X server with a compositor, windows
// that were just unmapped linger until its next repaint, which the answer of `sync` allows for.
class X11CursorDesktop final : public CursorDesktop {
public:
    // What a compositor takes at most to repaint after a window went away, and what applications take to
    // repaint what it uncovered when none runs.
    static constexpr std::chrono::milliseconds compositorRepaint {40};
    static constexpr std::chrono::milliseconds exposeRepaint {15};

    QPointF pointer() override;
    std::vector<QRectF> screens() override;
    double refreshRate() override;
    void bringToFront(QWidget& window) override;
    std::chrono::milliseconds sync() override;
};
