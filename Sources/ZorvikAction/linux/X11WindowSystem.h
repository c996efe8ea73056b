// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/WindowSystem.h"
#include "ZorvikPlatform/linux/X11DesktopSource.h"

#include <memory>

// The desktop's windows as an EWMH window manager (or a bare X server) shows them. An application is named
// by its WM_CLASS class, and identified by the desktop-file id it announces or else its WM_CLASS instance.
class X11WindowSystem final : public WindowSystem {
public:
    explicit X11WindowSystem(QByteArray displayName = {});

    std::vector<OrbInput::WindowRef> onScreenWindows() override;
    std::optional<AppInfo> frontmostApp() override;
    KeyboardFocus keyboardFocus() override;
    bool activate(qint32 pid, QPointF at) override;
    std::optional<QRectF> screenBounds() override;

private:
    std::shared_ptr<X11Desktop> desktop();
    static std::optional<AppInfo> appInfo(X11Desktop& desktop, xcb_window_t client);

    X11DesktopSource desktops;
};
