// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"
#include "ZorvikKit/WorkItem.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QThread;

// A labelled serial queue on a thread of its own (for example "com.zorvik.audio.timers"). Work runs one item
// at a time in the order it was queued; timed items run when the queue's clock says they are due. The
// thread runs a Qt event loop, so objects that need one (audio sources, sockets) may live on it.
// Destroying the queue runs the work already queued, then drops timed items that are not yet due.
class SerialQueue {
public:
    explicit SerialQueue(const QString& label, Clock& clock = Clock::system());
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return name; }
    Clock& clock() const { return timeSource; }

    void async(std::function<void()> work);
    void async(std::shared_ptr<WorkItem> item);

    // Runs `work` on the queue and waits for it. Refuses (returns false, runs nothing) when called on the
    // queue's own thread, where waiting would deadlock.
    bool sync(const std::function<void()>& work);

    // Runs the work once `delay` has passed on the queue's clock; the returned item cancels it.
    std::shared_ptr<WorkItem> after(Clock::Duration delay, std::function<void()> work);
    void after(Clock::Duration delay, std::shared_ptr<WorkItem> item);

    bool isCurrent() const;
    // The queue's thread as a Qt context, for connections and objects that must live on it.
    QObject* context() const;

private:
    QString name;
    Clock& timeSource;
    QThread* thread;
    QObject* worker;
};
