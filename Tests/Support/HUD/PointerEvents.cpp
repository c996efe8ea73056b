// SPDX-License-Identifier: Apache-2.0

#include "HUD/PointerEvents.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace PointerEvents {
namespace {

// Delivers the event before returning, which is why it can live on the stack. The global position
// is derived from the local one, so the two agree.
void mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

void enter(QWidget* widget, QPoint at)
{
    const QPointF local(at);
    // The arguments are the local, scene and global positions; the local point serves as the scene
    // position too.
    QEnterEvent event {local, local, QPointF(widget->mapToGlobal(at))};
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

void press(QWidget* widget, QPoint at)
{
    // `held` is the state after the event: the left button is in it for a press and gone for a
    // release.
    mouse(widget, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}

void drag(QWidget* widget, QPoint to)
{
    // No button causes a move, so the drag shows only in the held buttons.
    mouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
}

void release(QWidget* widget, QPoint at)
{
    mouse(widget, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

} // namespace PointerEvents
