// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/WindowGrip.h"

#include <QMouseEvent>
#include <QWindow>

// Hands a left press to the window system through startSystemMove, which then moves the whole
// window; a press it does not take goes on to QWidget.
WindowGrip::WindowGrip(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::OpenHandCursor);
}

void WindowGrip::mousePressEvent(QMouseEvent* event)
{
    QWindow* handle = window()->windowHandle();
    if (event->button() == Qt::LeftButton && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
