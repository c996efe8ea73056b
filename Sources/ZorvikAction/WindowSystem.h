// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/OrbInput.h"
#include "ZorvikContract/AppInfo.h"

#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

// The windows on the screen and who has the user's attention.
class WindowSystem {
public:
    // The window that receives key events right now and its application (nothing when it cannot be told).
    struct KeyboardFocus {
        bool exists = false;
        std::optional<AppInfo> app;
    };

    virtual ~WindowSystem() = default;

    // Front to back.
    virtual std::vector<OrbInput::WindowRef> onScreenWindows() = 0;
    virtual std::optional<AppInfo> frontmostApp() = 0;
    virtual KeyboardFocus keyboardFocus() = 0;
    // Brings the process's window under the point forward and gives it the keyboard.
    virtual bool activate(qint32 pid, QPointF at) = 0;
    // The area the screens cover, in global top-left coordinates; nothing when there is no display.
    virtual std::optional<QRectF> screenBounds() = 0;
};
