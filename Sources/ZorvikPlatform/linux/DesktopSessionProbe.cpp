// SPDX-License-Identifier: Apache-2.0

#include "ZorvikPlatform/linux/DesktopSessionProbe.h"

#include "ZorvikPlatform/linux/X11Connection.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace {

// Gathers the answers of three independent sources into one DesktopSession: the environment for
// Wayland, an X11 connection for the two extensions and the session D-Bus for the accessibility
// switch. A source that cannot be reached counts as "no" and not as an error, so probe has no
// failure result of its own. The X and D-Bus questions block the calling thread one after the
// other.
bool hasExtension(X11Connection& x11, const QByteArray& name)
{
    const auto cookie = xcb_query_extension(x11.raw(), uint16_t(name.size()), name.constData());
    const auto reply = X11Connection::own(xcb_query_extension_reply(x11.raw(), cookie, nullptr));
    return reply && reply->present;
}

bool accessibilityBusEnabled()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    // Asking may start the bus launcher; a second is plenty for it, and launch must not hang on a dead bus.
    const QDBusMessage answer = bus.call(get, QDBus::Block, 1000);
    // An error reply counts as disabled, and a call that runs out of time also ends in one.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return false;
    // Properties.Get wraps the value in a D-Bus variant, so the bool is unwrapped twice: first the
    // QDBusVariant, then the QVariant inside.
    return answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

DesktopSession DesktopSessionProbe::probe(const QProcessEnvironment& env)
{
    DesktopSession session;
    session.wayland = DesktopSession::isWayland(env);
    // The connection lives only for this if/else and is closed when its last reference goes at the
    // end.
    if (const auto x11 = X11Connection::open()) {
        session.record = hasExtension(*x11, QByteArrayLiteral("RECORD"));
        session.xtest = hasExtension(*x11, QByteArrayLiteral("XTEST"));
    } else {
        session.record = false;
        session.xtest = false;
    }
    session.accessibilityBus = accessibilityBusEnabled();
    return session;
}
