// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/SerialQueue.h"

#include <QMetaObject>
#include <QThread>

// Runs work on a dedicated thread by posting it to a worker object that lives there. The thread's
// event loop takes posted calls in order, and timed work goes to the clock with the same worker as
// its context.
SerialQueue::SerialQueue(const QString& label, Clock& clock)
    : name(label)
    , timeSource(clock)
    , thread(new QThread)
    , worker(new QObject)
{
    thread->setObjectName(label);
    // The worker is made without a parent because Qt refuses to move an object that has one.
    worker->moveToThread(thread);
    thread->start();
}

SerialQueue::~SerialQueue()
{
    // Work queued so far runs first; then the worker goes, on its own thread, and with it every timer and
    // item that arrives later.
    QMetaObject::invokeMethod(
        worker,
        [w = worker, t = thread] {
            delete w;
            t->quit();
        },
        Qt::QueuedConnection);
    // Deleting a QThread that is still running is fatal in Qt, so the thread must have ended
    // first.
    thread->wait();
    delete thread;
}

void SerialQueue::async(std::function<void()> work)
{
    QMetaObject::invokeMethod(worker, std::move(work), Qt::QueuedConnection);
}

void SerialQueue::async(std::shared_ptr<WorkItem> item)
{
    if (item)
        QMetaObject::invokeMethod(
            worker, [item] { item->perform(); }, Qt::QueuedConnection);
}

bool SerialQueue::sync(const std::function<void()>& work)
{
    if (isCurrent())
        return false;
    // Capturing by reference is enough here: the blocking connection holds the caller, and so
    // `work`, in place until the call is done.
    QMetaObject::invokeMethod(
        worker, [&work] { work(); }, Qt::BlockingQueuedConnection);
    return true;
}

std::shared_ptr<WorkItem> SerialQueue::after(Clock::Duration delay, std::function<void()> work)
{
    return timeSource.schedule(delay, worker, std::move(work));
}

void SerialQueue::after(Clock::Duration delay, std::shared_ptr<WorkItem> item)
{
    timeSource.schedule(delay, worker, std::move(item));
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == thread;
}

QObject* SerialQueue::context() const
{
    return worker;
}
