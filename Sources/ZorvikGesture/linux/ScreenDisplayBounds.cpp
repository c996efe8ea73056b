// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/linux/ScreenDisplayBounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

ScreenDisplayBounds::ScreenDisplayBounds()
    : context(new QObject)
{
    // Without a GUI application nothing is connected and the list stays empty.
    if (!qGuiApp)
        return;
    // With the context as receiver, the handlers run on its thread and their connections end when
    // it is deleted.
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, context, [this](QScreen* screen) {
        watch(screen);
        refresh();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, context, [this] { refresh(); });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, context, [this] { refresh(); });
    // Screens that already exist send no screenAdded, so they are watched by hand.
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    refresh();
}

ScreenDisplayBounds::~ScreenDisplayBounds()
{
    // A QObject must be deleted on its own thread; from another one, deletion is left to that
    // thread's event loop.
    if (context->thread() == QThread::currentThread())
        delete context;
    else
        context->deleteLater();
}

void ScreenDisplayBounds::watch(QScreen* screen)
{
    QObject::connect(screen, &QScreen::geometryChanged, context, [this] { refresh(); });
}

void ScreenDisplayBounds::refresh()
{
    std::vector<QRectF> current;
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Qt keeps a screen's top-left corner in device pixels and scales only its size.
        const QRect geometry = screen->geometry();
        // A 1440×900 screen at (1920, 0) with ratio 2 becomes 2880×1800, still at (1920, 0).
        current.emplace_back(geometry.topLeft(), QSizeF(geometry.size()) * screen->devicePixelRatio());
    }
    std::lock_guard guard(lock);
    bounds = std::move(current);
}

std::vector<QRectF> ScreenDisplayBounds::activeDisplayBounds()
{
    std::lock_guard guard(lock);
    return bounds;
}
