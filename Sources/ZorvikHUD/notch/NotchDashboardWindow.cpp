// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchDashboardWindow.h"

#include "ZorvikHUD/HUDWindows.h"

#include <QWindow>

// Sets up a frameless, translucent top-level window that survives being closed, can switch between
// taking clicks and letting them through, and is put on every workspace again at each show event.
NotchDashboardWindow::NotchDashboardWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Zorvik"));
    setGeometry(frame);
}

void NotchDashboardWindow::setClickThrough(bool through)
{
    if (through == clickThrough)
        return;
    // Until a platform window exists, the widget flag holds the setting for the one created later.
    clickThrough = through;
    // On the platform window: changing a shown widget's own flags would hide it.
    if (QWindow* handle = windowHandle())
        handle->setFlag(Qt::WindowTransparentForInput, through);
    else
        setWindowFlag(Qt::WindowTransparentForInput, through);
}

void NotchDashboardWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    HUDWindows::showOnEveryWorkspace(*this);
}
