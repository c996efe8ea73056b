// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// What the login session lets the assistant do: global keys and synthetic input need an X11 server with the
// RECORD and XTest extensions, reading other windows needs the accessibility bus. Probed once at launch; every
// fact that is missing has one sentence saying what will not work and what still does.
struct DesktopSession {
    // What the keyboard shortcuts need, as the sentences name it.
    static const QString x11Session; // "an X11 session"
    static const QString recordExtension; // "the X server's RECORD extension"

    // A Wayland session (XWayland included: its RECORD never hears native Wayland windows' keys).
    bool wayland = false;
    bool record = true;
    bool xtest = true;
    bool accessibilityBus = true;

    // XDG_SESSION_TYPE says "wayland", or WAYLAND_DISPLAY is set.
    static bool isWayland(const QProcessEnvironment& env);

    // One sentence per missing fact, in a fixed order; empty when everything is there. Under Wayland the X
    // server's extensions are not mentioned: the session is the thing to change.
    QStringList sentences() const;
    // What the keyboard shortcuts cannot work without, when this session lacks it.
    std::optional<QString> shortcutsNeed() const;

    bool operator==(const DesktopSession&) const = default;
};
