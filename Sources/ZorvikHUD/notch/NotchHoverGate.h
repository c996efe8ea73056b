// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>

// Decides when the notch dashboard is open: the pointer opens it by resting on the collapsed band for 0.08 s
// and closes it by staying off the open panel for 0.10 s, unless something holds it open (a decision card, a
// notice, a hosted screen, the user typing). A hold opens the panel at once; releasing the last hold closes it
// at once when the pointer is outside. Entry is tested against the small band and exit against the large panel,
// so the panel stays open while the pointer moves over it. Main thread.
class NotchHoverGate {
public:
    // The area in global coordinates where the pointer counts as inside, for the closed or the open panel.
    using Region = std::function<QRectF(bool open)>;
    // Runs the work later on the main thread.
    using Scheduler = std::function<void(double seconds, std::function<void()> work)>;
    using OnExpansionChange = std::function<void(bool expanded)>;

    static constexpr double enterDelay = 0.08;
    static constexpr double leaveDelay = 0.10;

    NotchHoverGate(Region region, Scheduler schedule, OnExpansionChange onExpansionChange);
    NotchHoverGate(const NotchHoverGate&) = delete;
    NotchHoverGate& operator=(const NotchHoverGate&) = delete;

    // Schedules on the main thread through the clock.
    static Scheduler mainQueueScheduler(Clock& clock = Clock::system());

    void pointerMoved(QPointF location);
    void setDecisionPending(bool pending);
    void setNotice(bool showing);
    void setScreenPresenting(bool presenting);
    void setComposing(bool composing);

    bool isPointerInside() const { return pointerInside; }
    bool isExpanded() const { return expanded; }
    bool decisionPending() const { return decision; }
    bool isHeld() const { return decision || notice || screen || typing; }

private:
    void setHold(bool& flag, bool value);
    void check(bool inside);
    void change(bool open);

    Region region;
    Scheduler schedule;
    OnExpansionChange onExpansionChange;
    bool pointerInside = false;
    bool expanded = false;
    bool decision = false;
    bool notice = false;
    bool screen = false;
    bool typing = false;
    // Scheduled checks hold this weakly, so one that runs after the gate is gone does nothing.
    std::shared_ptr<NotchHoverGate*> self;
};
