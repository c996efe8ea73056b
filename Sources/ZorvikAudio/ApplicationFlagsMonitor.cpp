/*
 * Reports which modifier keys are held, taken from the application's own Qt key events. A filter
 * on the application object looks at key presses and releases, skips keys that are not modifiers,
 * and hands the whole resulting set to the handler. It only watches: the event goes on to the base
 * class's filter whether or not it was reported. An application object must exist before a monitor
 * is constructed, which the factory checks and the constructor does not.
 */
#include "ZorvikAudio/ApplicationFlagsMonitor.h"

#include "ZorvikAudio/ModifierFlags.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace {

quint64 flagOfKey(int key)
{
    switch (key) {
    case Qt::Key_Control:
        return ModifierFlags::control;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return ModifierFlags::option;
    case Qt::Key_Shift:
        return ModifierFlags::shift;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return ModifierFlags::command;
    default:
        return 0;
    }
}

quint64 flagsOf(Qt::KeyboardModifiers modifiers)
{
    quint64 flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= ModifierFlags::control;
    if (modifiers & Qt::AltModifier)
        flags |= ModifierFlags::option;
    if (modifiers & Qt::ShiftModifier)
        flags |= ModifierFlags::shift;
    if (modifiers & Qt::MetaModifier)
        flags |= ModifierFlags::command;
    return flags;
}

} // namespace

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
    // At shutdown the application object may be gone already, and its list of filters with it.
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ApplicationFlagsMonitor::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const quint64 own = flagOfKey(key->key());
    if (own == 0)
        return QObject::eventFilter(watched, event);
    // The event's modifiers may be those from before the key itself went down or up.
    quint64 flags = flagsOf(key->modifiers());
    // Shift pressed while Control is held may arrive listing Control alone; adding the key's own
    // flag gives both.
    flags = press ? flags | own : flags & ~own;
    handler(flags);
    return QObject::eventFilter(watched, event);
}
