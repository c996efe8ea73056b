// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/Gesture.h"

#include <deque>
#include <map>
#include <set>
#include <vector>

// Turns the gestures seen in each processed frame into begin and end events: a gesture begins once it was seen
// in `beginHits` of its last `beginWindow` updates, and ends after `endMisses` updates in a row without it.
class GestureDebouncer {
public:
    // The gestures that began and ended in one update, each list in the order open palm, fist, pinch.
    struct Transitions {
        std::vector<Gesture> began;
        std::vector<Gesture> ended;

        bool isEmpty() const { return began.empty() && ended.empty(); }
        bool operator==(const Transitions&) const = default;
    };

    GestureDebouncer(int beginWindow, int beginHits, int endMisses);

    Transitions update(const std::set<Gesture>& observed);
    bool isActive(Gesture gesture) const;

private:
    struct State {
        // Whether each remembered update saw the gesture, oldest first; used only while inactive.
        std::deque<bool> window;
        bool active = false;
        // Updates in a row without the gesture while it is active.
        int absentRun = 0;
    };

    int beginWindow;
    int beginHits;
    int endMisses;
    std::map<Gesture, State> states;
};
