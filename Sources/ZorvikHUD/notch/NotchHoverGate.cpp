// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchHoverGate.h"

#include "ZorvikKit/Main.h"

// Turns pointer positions and holds into one open or closed state, reported through a callback.
// Crossing the region's edge schedules a delayed check, while a changed hold acts at once. Both
// end in change().
NotchHoverGate::NotchHoverGate(Region region, Scheduler schedule, OnExpansionChange onExpansionChange)
    : region(std::move(region))
    , schedule(std::move(schedule))
    , onExpansionChange(std::move(onExpansionChange))
    , self(std::make_shared<NotchHoverGate*>(this))
{
}

NotchHoverGate::Scheduler NotchHoverGate::mainQueueScheduler(Clock& clock)
{
    return [&clock](double seconds, std::function<void()> work) {
        clock.schedule(Clock::seconds(seconds), Main::context(), std::move(work));
    };
}

void NotchHoverGate::pointerMoved(QPointF location)
{
    const bool inside = region && region(expanded).contains(location);
    if (inside == pointerInside)
        return;
    pointerInside = inside;
    // Scheduled work can outlive the gate; the lock then fails and nothing runs.
    std::weak_ptr<NotchHoverGate*> weak = self;
    schedule(inside ? enterDelay : leaveDelay, [weak, inside] {
        if (const auto gate = weak.lock())
            (*gate)->check(inside);
    });
}

void NotchHoverGate::check(bool inside)
{
    // Leaving and returning before leaveDelay ends queues two checks: the first stops here, the
    // second finds the gate already open.
    if (pointerInside != inside)
        return; // crossed back meanwhile
    if (!inside && isHeld())
        return;
    if (expanded == inside)
        return;
    change(inside);
}

void NotchHoverGate::setDecisionPending(bool pending)
{
    setHold(decision, pending);
}

void NotchHoverGate::setNotice(bool showing)
{
    setHold(notice, showing);
}

void NotchHoverGate::setScreenPresenting(bool presenting)
{
    setHold(screen, presenting);
}

void NotchHoverGate::setComposing(bool composing)
{
    setHold(typing, composing);
}

void NotchHoverGate::setHold(bool& flag, bool value)
{
    if (flag == value)
        return;
    flag = value;
    // Once nothing holds the gate, the pointer decides: outside, it closes without waiting for
    // leaveDelay.
    const bool target = isHeld() ? true : pointerInside;
    if (target == expanded)
        return;
    change(target);
}

void NotchHoverGate::change(bool open)
{
    // Set before the callback, so a setter called from inside it compares against the new state.
    expanded = open;
    if (onExpansionChange)
        onExpansionChange(open);
}
