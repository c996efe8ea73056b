// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/design/NotchScreenSlot.h"

#include <QRegion>
#include <QResizeEvent>

#include <algorithm>

NotchScreenSlot::NotchScreenSlot(QWidget* parent)
    : QWidget(parent)
{
    applyClip();
}

NotchScreenSlot::~NotchScreenSlot() = default;

void NotchScreenSlot::setCornerRadius(qreal value)
{
    radius = value;
    applyClip();
}

void NotchScreenSlot::place(QWidget* view, qreal desiredHeight)
{
    if (held && held != view)
        release(held);
    desired = desiredHeight;
    held = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
    }
    updateGeometry();
}

void NotchScreenSlot::dismiss()
{
    if (held)
        release(held);
    held = nullptr;
    desired = 0;
}

void NotchScreenSlot::release(QWidget* view)
{
    // Not taken out of the slot first: a web page torn out of its window while it is handling an event (the
    // Escape that dismisses it) does not survive that. It goes with the next turn of the event loop.
    view->hide();
    view->deleteLater();
}

QPainterPath NotchScreenSlot::clipPath(QSizeF size, qreal cornerRadius)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal r = std::max<qreal>(0, std::min({cornerRadius, h / 2, w / 2}));
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(w, 0);
    path.lineTo(w, h - r);
    path.arcTo(QRectF(w - 2 * r, h - 2 * r, 2 * r, 2 * r), 0, -90);
    path.lineTo(r, h);
    path.arcTo(QRectF(0, h - 2 * r, 2 * r, 2 * r), 270, -90);
    path.closeSubpath();
    return path;
}

void NotchScreenSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (held)
        held->setGeometry(rect());
    applyClip();
}

void NotchScreenSlot::applyClip()
{
    if (size().isEmpty()) {
        clearMask();
        return;
    }
    setMask(QRegion(clipPath(size(), radius).toFillPolygon().toPolygon()));
}
