// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/Main.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace Main {

// Puts work on the application's thread, either at once or through its event queue. Without an
// application object isMainThread is false and post drops the work.
void run(std::function<void()> work)
{
    if (isMainThread())
        work();
    else
        post(std::move(work));
}

void post(std::function<void()> work)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QObject* context()
{
    return QCoreApplication::instance();
}

} // namespace Main
