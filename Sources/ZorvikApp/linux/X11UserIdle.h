// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikApp/UserIdle.h"

#include <mutex>

struct _XDisplay;

// The X server's own idle counter (the screen-saver extension), which every real or synthetic input resets.
// The connection is opened on first use and kept.
class X11UserIdle final : public UserIdle {
public:
    X11UserIdle();
    ~X11UserIdle() override;
    X11UserIdle(const X11UserIdle&) = delete;
    X11UserIdle& operator=(const X11UserIdle&) = delete;

    std::optional<double> secondsSinceLastInput() override;

private:
    std::mutex lock;
    _XDisplay* display = nullptr;
    bool tried = false;
    bool available = false;
};
