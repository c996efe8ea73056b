// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// Shared cancellation flag of a stored task. Copies share one state; a default-constructed token is live.
// Waiters (sleeps, pending awaits) register a wake-up that runs once, on the cancelling thread.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;

    // Registers `wake` to run when the token is cancelled (at once if it already is). Returns an id for
    // `removeWake`, or 0 when it ran at once.
    quint64 onCancel(std::function<void()> wake) const;
    void removeWake(quint64 id) const;

    bool operator==(const CancelToken& other) const { return state == other.state; }

private:
    struct State;
    std::shared_ptr<State> state;
};
