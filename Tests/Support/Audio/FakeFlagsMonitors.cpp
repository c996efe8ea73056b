// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeFlagsMonitors.h"

#include <mutex>
#include <vector>

// Makes in-memory monitors and passes the flags a test sends to the handler of each one still
// alive. The factory and its monitors share one State through shared_ptr, so they may outlive the
// FakeFlagsMonitors they came from. A handler is listed from the factory call until its monitor's
// destructor removes it, and State is read and written under its lock.
struct FakeFlagsMonitors::State {
    std::mutex lock;
    bool declined = false;
    int made = 0;
    std::vector<std::shared_ptr<FlagsMonitor::Handler>> handlers;
};

namespace {

class FakeFlagsMonitor final : public FlagsMonitor {
public:
    FakeFlagsMonitor(std::shared_ptr<FakeFlagsMonitors::State> state, std::shared_ptr<Handler> handler)
        : state(std::move(state))
        , handler(std::move(handler))
    {
    }

    ~FakeFlagsMonitor() override
    {
        std::lock_guard guard(state->lock);
        // Compares pointers, so just this monitor's own entry goes.
        std::erase(state->handlers, handler);
    }

private:
    std::shared_ptr<FakeFlagsMonitors::State> state;
    std::shared_ptr<Handler> handler;
};

} // namespace

FakeFlagsMonitors::FakeFlagsMonitors()
    : state(std::make_shared<State>())
{
}

FlagsMonitorFactory FakeFlagsMonitors::factory()
{
    return [state = state](FlagsMonitor::Handler handler) -> std::unique_ptr<FlagsMonitor> {
        std::lock_guard guard(state->lock);
        if (state->declined)
            return nullptr;
        ++state->made;
        auto shared = std::make_shared<FlagsMonitor::Handler>(std::move(handler));
        state->handlers.push_back(shared);
        return std::make_unique<FakeFlagsMonitor>(state, shared);
    };
}

void FakeFlagsMonitors::decline(bool declined)
{
    std::lock_guard guard(state->lock);
    state->declined = declined;
}

void FakeFlagsMonitors::send(quint64 flags)
{
    std::vector<std::shared_ptr<FlagsMonitor::Handler>> handlers;
    {
        std::lock_guard guard(state->lock);
        // Handlers run from this copy without the lock, so one may destroy its monitor or call the
        // factory without deadlocking. A monitor destroyed during the loop can still hear this
        // send.
        handlers = state->handlers;
    }
    for (const auto& handler : handlers)
        (*handler)(flags);
}

int FakeFlagsMonitors::made() const
{
    std::lock_guard guard(state->lock);
    return state->made;
}

int FakeFlagsMonitors::live() const
{
    std::lock_guard guard(state->lock);
    return int(state->handlers.size());
}
