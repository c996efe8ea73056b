// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/GestureDebouncer.h"

#include <algorithm>

// Keeps separate begin and end counts for each gesture, so brief flickers in detection cause no
// events. An inactive gesture collects sightings in a sliding window; an active one only counts
// consecutive misses.
GestureDebouncer::GestureDebouncer(int beginWindow, int beginHits, int endMisses)
    : beginWindow(beginWindow)
    , beginHits(beginHits)
    , endMisses(endMisses)
{
}

GestureDebouncer::Transitions GestureDebouncer::update(const std::set<Gesture>& observed)
{
    Transitions transitions;
    for (Gesture gesture : allGestures) {
        const bool seen = observed.contains(gesture);
        State& state = states[gesture];
        if (state.active) {
            if (seen) {
                state.absentRun = 0;
            } else if (++state.absentRun >= endMisses) {
                transitions.ended.push_back(gesture);
                // Starting from an empty window means old sightings cannot help the gesture begin
                // again.
                state = State {};
            }
            continue;
        }
        state.window.push_back(seen);
        // The clamp matters because a negative size cast to an unsigned type would become huge and
        // the window would never shrink.
        while (state.window.size() > std::size_t(std::max(beginWindow, 0)))
            state.window.pop_front();
        // With window 5 and hits 4, seen, seen, missed, seen, seen begins on the fifth update.
        if (std::count(state.window.begin(), state.window.end(), true) >= beginHits) {
            transitions.began.push_back(gesture);
            state = State {};
            state.active = true;
        }
    }
    return transitions;
}

bool GestureDebouncer::isActive(Gesture gesture) const
{
    const auto state = states.find(gesture);
    return state != states.end() && state->second.active;
}
