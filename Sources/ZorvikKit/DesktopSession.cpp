// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/DesktopSession.h"

// Turns the facts probed about a login session into sentences for the user and into the one thing
// the shortcuts lack. Both answers look at Wayland first and at the X extensions only without it.
const QString DesktopSession::x11Session = QStringLiteral("an X11 session");
const QString DesktopSession::recordExtension = QStringLiteral("the X server's RECORD extension");

bool DesktopSession::isWayland(const QProcessEnvironment& env)
{
    // Either sign is enough, so an unset XDG_SESSION_TYPE with WAYLAND_DISPLAY=wayland-0 gives
    // true. A WAYLAND_DISPLAY that is set but empty does not count.
    return env.value(QStringLiteral("XDG_SESSION_TYPE")).compare(u"wayland", Qt::CaseInsensitive) == 0
        || !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

QStringList DesktopSession::sentences() const
{
    QStringList out;
    if (wayland) {
        out << QStringLiteral("This is a Wayland session, so my keyboard shortcuts, typing and clicking won't work — "
                              "log into an Xorg session for them; until then, press Talk in the tray or type a turn.");
    } else {
        if (!record)
            out << QStringLiteral("The X server has no RECORD extension, so my keyboard shortcuts can't hear your "
                                  "keys — press Talk in the tray or type a turn instead.");
        if (!xtest)
            out << QStringLiteral("The X server has no XTest extension, so I can't type or click for you — I can "
                                  "still listen, answer and point things out.");
    }
    // Stands outside the branch because the bus matters in both kinds of session: Wayland without
    // it gives two sentences, X11 lacking all three facts gives three.
    if (!accessibilityBus)
        out << QStringLiteral("The accessibility bus is switched off, so I can't read text on screen or press buttons "
                              "for you — turn on assistive technologies in your desktop's accessibility settings and "
                              "restart me; talking and typing a turn still work.");
    return out;
}

std::optional<QString> DesktopSession::shortcutsNeed() const
{
    if (wayland)
        return x11Session;
    // XTest plays no part here: a session lacking only that gets a sentence above, yet this
    // returns nothing.
    if (!record)
        return recordExtension;
    return std::nullopt;
}
