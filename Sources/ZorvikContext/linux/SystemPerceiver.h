// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/linux/X11Clipboard.h"
#include "ZorvikContext/Perceiving.h"
#include "ZorvikPlatform/linux/AtspiSession.h"
#include "ZorvikPlatform/linux/X11DesktopSource.h"

#include <chrono>
#include <memory>

// The desktop as an X server and AT-SPI show it. The frontmost application is the active window's
// (_NET_ACTIVE_WINDOW, or the one holding the keyboard without a window manager), named by its WM_CLASS
// and identified by its desktop-file id or WM_CLASS instance, as the action layer names it. The focused
// element and its selection come from that application's AT-SPI tree (never from this process, and never a
// password field's text), each read within a time budget; the clipboard is the CLIPBOARD selection.
// Permissions: accessibility when the AT-SPI bus answers, screen capture when the X server does.
class SystemPerceiver final : public Perceiving {
public:
    // How long the focus or the selection may take to read, all requests included.
    static constexpr std::chrono::milliseconds budget {2000};

    // Opens the display on first use, so it can be made without an X server; `accessibility` may be null.
    explicit SystemPerceiver(std::shared_ptr<AtspiSession> accessibility, QByteArray displayName = {});

    PermissionStatus permissions() override;
    std::optional<AppInfo> frontApp() override;
    std::optional<WindowInfo> window(qint32 forPid) override;
    std::optional<FocusInfo> focus() override;
    std::optional<SelectionInfo> selection() override;
    ClipboardInfo clipboard(bool includeText) override;

private:
    std::shared_ptr<X11Desktop> desktop();
    // The process whose focused element may be read: the frontmost one, unless it is this one.
    std::optional<qint32> readablePid();

    std::shared_ptr<AtspiSession> accessibility;
    X11DesktopSource desktops;
    X11Clipboard clipboardSelection;
    qint32 ownPid;
};
