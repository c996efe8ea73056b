// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/CancelToken.h"

#include <map>
#include <mutex>
#include <vector>

// Copies of a token meet in this one block, whose mutex guards the flag, the id counter and the
// waiting callbacks. Cancelling sets the flag and takes the callbacks out in one locked step, so a
// callback is either stored before that and run by cancel, or comes later and runs inside
// onCancel.
struct CancelToken::State {
    std::mutex lock;
    bool cancelled = false;
    // Starts at 1 because onCancel returns 0 for a wake that already ran.
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> wakes;
};

CancelToken::CancelToken()
    : state(std::make_shared<State>())
{
}

void CancelToken::cancel() const
{
    std::map<quint64, std::function<void()>> wakes;
    {
        std::lock_guard guard(state->lock);
        if (state->cancelled)
            return;
        state->cancelled = true;
        wakes.swap(state->wakes);
    }
    // Run with the lock released: a wake may call back into this token, and the mutex is not
    // recursive.
    for (auto& [id, wake] : wakes)
        wake();
}

bool CancelToken::isCancelled() const
{
    std::lock_guard guard(state->lock);
    return state->cancelled;
}

quint64 CancelToken::onCancel(std::function<void()> wake) const
{
    {
        std::lock_guard guard(state->lock);
        if (!state->cancelled) {
            const quint64 id = state->nextId++;
            state->wakes.emplace(id, std::move(wake));
            return id;
        }
    }
    wake();
    return 0;
}

void CancelToken::removeWake(quint64 id) const
{
    std::lock_guard guard(state->lock);
    state->wakes.erase(id);
}
