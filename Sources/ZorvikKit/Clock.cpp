// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/Clock.h"

#include "ZorvikKit/SystemClock.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cmath>

std::shared_ptr<WorkItem> Clock::schedule(Duration delay, QObject* context, std::function<void()> work)
{
    auto item = WorkItem::make(std::move(work));
    schedule(delay, context, item);
    return item;
}

Clock::Sleep Clock::sleep(Duration delay, CancelToken token)
{
    return Sleep(*this, delay, std::move(token));
}

Clock::Duration Clock::seconds(double value)
{
    if (std::isnan(value) || value <= 0)
        return Duration::zero();
    // Far beyond any delay the system uses; keeps the conversion defined for huge and infinite values.
    constexpr double limit = 1e9;
    return Duration(std::llround(std::min(value, limit) * 1000.0));
}

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

struct Clock::Sleep::State {
    std::coroutine_handle<> handle;
    std::atomic<bool> done {false};
    bool elapsed = false;
    quint64 wakeId = 0;

    void finish(bool fullDelay)
    {
        if (done.exchange(true))
            return;
        elapsed = fullDelay;
        handle.resume();
    }
};

Clock::Sleep::Sleep(Clock& clock, Duration delay, CancelToken token)
    : clock(clock)
    , delay(delay)
    , token(std::move(token))
    , state(std::make_shared<State>())
{
}

bool Clock::Sleep::await_ready() const noexcept
{
    return token.isCancelled();
}

void Clock::Sleep::await_suspend(std::coroutine_handle<> handle)
{
    state->handle = handle;
    // The event dispatcher lives exactly as long as the awaiting thread's event loop machinery, which makes
    // it a context that resumes the coroutine on the thread it suspended on.
    QPointer<QObject> context = QAbstractEventDispatcher::instance(QThread::currentThread());
    Q_ASSERT(context);
    auto state = this->state;
    auto token = this->token;
    auto timer = WorkItem::make([state, token] {
        token.removeWake(state->wakeId);
        state->finish(true);
    });
    clock.schedule(delay, context, timer);
    state->wakeId = token.onCancel([state, timer, context] {
        timer->cancel();
        if (context)
            QMetaObject::invokeMethod(
                context, [state] { state->finish(false); }, Qt::QueuedConnection);
    });
}

bool Clock::Sleep::await_resume() const noexcept
{
    return state->done ? state->elapsed : false;
}
