// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/KeyTap.h"

#include <memory>
#include <mutex>
#include <vector>

// A keyboard for tests: the taps it makes hear exactly the events the test types, delivered at once on the
// calling thread. It can refuse to make a tap, to attach one, or to switch one on.
class FakeKeyboard {
public:
    enum class Refusal { none, creation, source, enabling };

    FakeKeyboard();
    ~FakeKeyboard();

    KeyTapFactory factory();
    void refuse(Refusal refusal);

    void send(const KeyTap::Event& event);
    void keyDown(quint16 code, quint64 flags = 0);
    void keyUp(quint16 code, quint64 flags = 0);
    void flagsChanged(quint64 flags, quint16 code = KeyTap::unknownKeyCode);
    // The system switches every running tap off; they come back when their owner re-enables them.
    void disableTaps();

    int tapsMade() const;
    int tapsRunning() const;
    int reenables() const;

    struct State;

private:
    std::shared_ptr<State> state;
};
