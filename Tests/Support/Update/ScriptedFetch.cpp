// SPDX-License-Identifier: Apache-2.0

#include "Support/Update/ScriptedFetch.h"

#include <QPromise>

#include <mutex>

// Answers feed reads from memory through futures. The state is shared between the ScriptedFetch
// and each function it hands out, so such a function still works after the object is gone, and one
// mutex guards all the fields. A read made while held leaves its promise in the waiting list, and
// release() completes it with the answer set at that moment, not the one set when the read was
// made.
struct ScriptedFetch::State {
    std::mutex lock;
    std::optional<QByteArray> answer;
    bool held = false;
    QList<QUrl> requested;
    std::vector<std::shared_ptr<QPromise<std::optional<QByteArray>>>> waiting;
};

ScriptedFetch::ScriptedFetch()
    : state(std::make_shared<State>())
{
}

UpdateFeed::Fetch ScriptedFetch::function() const
{
    return [state = state](const QUrl& url) {
        // Destroying an unfinished promise would cancel its future, so a held promise has to live
        // on in the waiting list.
        auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
        promise->start();
        std::lock_guard guard(state->lock);
        state->requested.append(url);
        if (state->held) {
            state->waiting.push_back(promise);
        } else {
            promise->addResult(state->answer);
            promise->finish();
        }
        return promise->future();
    };
}

void ScriptedFetch::answerWith(std::optional<QByteArray> body)
{
    std::lock_guard guard(state->lock);
    state->answer = std::move(body);
}

void ScriptedFetch::setHeld(bool held)
{
    std::lock_guard guard(state->lock);
    state->held = held;
}

void ScriptedFetch::release()
{
    std::lock_guard guard(state->lock);
    for (const auto& promise : state->waiting) {
        promise->addResult(state->answer);
        promise->finish();
    }
    // Holding itself stays on; later reads wait for another release().
    state->waiting.clear();
}

QList<QUrl> ScriptedFetch::requested() const
{
    std::lock_guard guard(state->lock);
    return state->requested;
}
