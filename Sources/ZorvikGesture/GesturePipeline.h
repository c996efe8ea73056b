// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/Gesture.h"
#include "ZorvikGesture/GestureDebouncer.h"
#include "ZorvikGesture/HandJoint.h"
#include "ZorvikGesture/PinchDetector.h"
#include "ZorvikGesture/PinchDragMapper.h"

#include <optional>
#include <vector>

// The gesture state that lives from one stop of the camera to the next: the pinch detector, the debouncer and
// the drag mapper, chained for one processed frame at a time. It holds no clock and no thread; the engine
// keeps it under its lock and replaces it by a fresh one at every stop.
class GesturePipeline {
public:
    static constexpr int beginWindow = 5;
    static constexpr int beginHits = 4;
    static constexpr int endMisses = 5;
    static constexpr qreal pinchEnterDistance = 0.05;
    static constexpr qreal pinchExitDistance = 0.08;
    static constexpr qreal dragAlpha = 0.4;
    static constexpr qreal dragGain = 1400;
    static constexpr qreal dragDeadZone = 0.002;

    // What one frame produced, in the order the engine reports it.
    struct Events {
        std::vector<Gesture> began;
        std::vector<Gesture> ended;
        std::optional<PinchDragMapper::Delta> drag;
    };

    GesturePipeline();

    // One frame: its joints and the pose classified from them (an open palm, a fist or nothing).
    Events process(const HandLandmarks& landmarks, std::optional<Gesture> pose);
    bool isActive(Gesture gesture) const { return debouncer.isActive(gesture); }
    bool isPinching() const { return pinchDetector.isPinching(); }

private:
    GestureDebouncer debouncer;
    PinchDetector pinchDetector;
    PinchDragMapper dragMapper;
};
