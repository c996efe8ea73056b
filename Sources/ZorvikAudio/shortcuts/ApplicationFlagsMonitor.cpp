// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/ApplicationFlagsMonitor.h"

#include "ZorvikAudio/shortcuts/ModifierFlags.h"

#include <QCoreApplication>
#include <QKeyEvent>

// Turns presses and releases of modifier keys anywhere in the application into calls of the
// handler with the modifiers held afterwards; construction puts the filter on the application
// object and destruction takes it off.
FlagsMonitorFactory ApplicationFlagsMonitor::factory()
{
    return [](Handler handler) -> std::unique_ptr<FlagsMonitor> {
        if (!QCoreApplication::instance())
            return nullptr;
        return std::make_unique<ApplicationFlagsMonitor>(std::move(handler));
    };
}

ApplicationFlagsMonitor::ApplicationFlagsMonitor(Handler handler)
    : handler(std::move(handler))
{
    QCoreApplication::instance()->installEventFilter(this);
}

ApplicationFlagsMonitor::~ApplicationFlagsMonitor()
{
    // The application object may already be gone at shutdown, and then there is no filter left to
    // remove.
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ApplicationFlagsMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const quint64 own = ModifierFlags::ofQtKey(key->key());
    if (own == 0)
        return QObject::eventFilter(watched, event);
    // The event's modifiers may be those from before the key itself went down or up.
    quint64 flags = ModifierFlags::ofQtModifiers(key->modifiers());
    // A Shift press that arrives with no modifiers still yields Shift, and a Shift release that
    // arrives with Shift yields none.
    flags = press ? flags | own : flags & ~own;
    handler(flags);
    return QObject::eventFilter(watched, event);
}
