// SPDX-License-Identifier: Apache-2.0

#include "HUD/FakeHUDBrainLink.h"

#include <thread>

// Holds each request with its callback until `answer` picks it by path. `requests` and `answered`
// grow together, so one index means the same request in both. Answered requests stay in the list,
// and `count` still includes them.
void FakeHUDBrainLink::send(int port, Request request, Done done)
{
    std::lock_guard guard(lock);
    requests.append({port, std::move(request), std::move(done)});
    answered.append(false);
}

QList<FakeHUDBrainLink::Sent> FakeHUDBrainLink::sent() const
{
    std::lock_guard guard(lock);
    return requests;
}

int FakeHUDBrainLink::count(const QString& path) const
{
    std::lock_guard guard(lock);
    int n = 0;
    for (const Sent& sent : requests)
        n += sent.request.path == path ? 1 : 0;
    return n;
}

bool FakeHUDBrainLink::answer(const QString& path, std::optional<QByteArray> body)
{
    Done done;
    {
        std::lock_guard guard(lock);
        for (qsizetype i = 0; i < requests.size(); ++i) {
            if (!answered[i] && requests[i].request.path == path) {
                answered[i] = true;
                done = requests[i].done;
                break;
            }
        }
    }
    if (!done)
        return false;
    // The lock is released by now, so the callback may call `send` again. Joining makes the answer
    // synchronous: the callback has finished when this method returns, and it must not wait for
    // the calling thread.
    std::thread answering([done, body] { done(body); });
    answering.join();
    return true;
}
