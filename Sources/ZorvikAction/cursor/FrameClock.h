// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <chrono>
#include <functional>
#include <memory>

class QObject;

// A call once per display frame on `context`'s thread while started, timed by a Clock (so a test clock can
// run frames by advancing). Frames keep to a steady rhythm; frames that would be late are skipped rather
// than bunched. The callback may stop or restart the clock.
class FrameClock {
public:
    FrameClock(Clock& clock, QObject* context, std::function<void()> onFrame);
    ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // The first frame comes one frame from now. No change while running.
    void start(double framesPerSecond);
    void stop();
    bool isRunning() const { return running; }

private:
    void schedule();
    void fire(quint64 generation);

    Clock& clock;
    QObject* context;
    std::function<void()> onFrame;
    std::chrono::nanoseconds interval {16'666'667};
    Clock::TimePoint nextDue;
    std::shared_ptr<WorkItem> pending;
    quint64 generation = 0;
    bool running = false;
};
