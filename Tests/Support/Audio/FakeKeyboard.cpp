// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeKeyboard.h"

#include <algorithm>

namespace {

// Simulates key taps: the factory makes them, start() lists a tap in the shared State, and send()
// passes each event to the handlers of listed taps. Taps own the State through shared_ptr, while
// State keeps plain pointers to taps; a tap's destructor calls stop(), which unlists it before it
// is gone. The one mutex in State guards the counters, the list and the taps' own handler and
// enabled flag.
class FakeKeyTap;

} // namespace

struct FakeKeyboard::State {
    std::mutex lock;
    Refusal refusal = Refusal::none;
    std::vector<FakeKeyTap*> running;
    int made = 0;
    int reenabled = 0;
};

namespace {

class FakeKeyTap final : public KeyTap {
public:
    explicit FakeKeyTap(std::shared_ptr<FakeKeyboard::State> keyboard)
        : keyboard(std::move(keyboard))
    {
    }
    ~FakeKeyTap() override { stop(); }

    StartResult start(Handler handler) override
    {
        std::lock_guard guard(keyboard->lock);
        // Both refusals return before anything is stored, so a refused start neither lists the tap
        // nor takes the handler.
        if (keyboard->refusal == FakeKeyboard::Refusal::source)
            return StartResult::noSource;
        if (keyboard->refusal == FakeKeyboard::Refusal::enabling)
            return StartResult::notEnabled;
        deliver = std::move(handler);
        enabled = true;
        keyboard->running.push_back(this);
        return StartResult::running;
    }

    void stop() override
    {
        std::lock_guard guard(keyboard->lock);
        // Erasing an unlisted tap does nothing, so stop() may be called before start() or twice,
        // as happens when the destructor follows an explicit stop.
        std::erase(keyboard->running, this);
        enabled = false;
        deliver = nullptr;
    }

    bool isEnabled() const override
    {
        std::lock_guard guard(keyboard->lock);
        return enabled;
    }

    void reenable() override
    {
        std::lock_guard guard(keyboard->lock);
        ++keyboard->reenabled;
        // A tap without a handler stays off: the call is counted, but nothing can be delivered.
        enabled = deliver != nullptr;
    }

    // Called with the keyboard's lock held: hands back what to call.
    Handler handlerFor(const Event& event)
    {
        // Switches the tap off yet still returns the handler, so the owner learns of it. After
        // disableTaps(), a keyDown is lost until reenable() is called.
        if (event.type == EventType::tapDisabled)
            enabled = false;
        else if (!enabled)
            return nullptr;
        return deliver;
    }

private:
    std::shared_ptr<FakeKeyboard::State> keyboard;
    Handler deliver;
    bool enabled = false;
};

} // namespace

FakeKeyboard::FakeKeyboard()
    : state(std::make_shared<State>())
{
}

FakeKeyboard::~FakeKeyboard() = default;

KeyTapFactory FakeKeyboard::factory()
{
    return [state = state]() -> std::unique_ptr<KeyTap> {
        std::lock_guard guard(state->lock);
        // Checked when the factory is called, so refuse() also affects factories handed out
        // earlier.
        if (state->refusal == Refusal::creation)
            return nullptr;
        ++state->made;
        return std::make_unique<FakeKeyTap>(state);
    };
}

void FakeKeyboard::refuse(Refusal refusal)
{
    std::lock_guard guard(state->lock);
    state->refusal = refusal;
}

void FakeKeyboard::send(const KeyTap::Event& event)
{
    // Collected under the lock and called after it, because a handler may call reenable() or
    // stop(), which take the same non-recursive mutex.
    std::vector<KeyTap::Handler> handlers;
    {
        std::lock_guard guard(state->lock);
        for (FakeKeyTap* tap : state->running) {
            if (auto handler = tap->handlerFor(event))
                handlers.push_back(std::move(handler));
        }
    }
    for (const auto& handler : handlers)
        handler(event);
}

void FakeKeyboard::keyDown(quint16 code, quint64 flags)
{
    send({KeyTap::EventType::keyDown, code, flags});
}

void FakeKeyboard::keyUp(quint16 code, quint64 flags)
{
    send({KeyTap::EventType::keyUp, code, flags});
}

void FakeKeyboard::flagsChanged(quint64 flags, quint16 code)
{
    send({KeyTap::EventType::flagsChanged, code, flags});
}

void FakeKeyboard::disableTaps()
{
    send({KeyTap::EventType::tapDisabled});
}

int FakeKeyboard::tapsMade() const
{
    std::lock_guard guard(state->lock);
    return state->made;
}

int FakeKeyboard::tapsRunning() const
{
    std::lock_guard guard(state->lock);
    return int(state->running.size());
}

int FakeKeyboard::reenables() const
{
    std::lock_guard guard(state->lock);
    return state->reenabled;
}
