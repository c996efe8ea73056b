// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/GesturePipeline.h"

#include "ZorvikGesture/HandGestureClassifier.h"

#include <algorithm>
#include <set>

GesturePipeline::GesturePipeline()
    : debouncer(beginWindow, beginHits, endMisses)
    , pinchDetector(pinchEnterDistance, pinchExitDistance)
    , dragMapper(dragAlpha, dragGain, dragDeadZone)
{
}

GesturePipeline::Events GesturePipeline::process(const HandLandmarks& landmarks, std::optional<Gesture> pose)
{
    std::set<Gesture> observed;
    if (pose == Gesture::openPalm || pose == Gesture::fist)
        observed.insert(*pose);
    // Without both tips the detector keeps its state and no pinch is seen in this frame.
    if (const auto distance = HandGestureClassifier::pinchDistance(landmarks)) {
        if (pinchDetector.update(*distance))
            observed.insert(Gesture::pinch);
    }
    GestureDebouncer::Transitions transitions = debouncer.update(observed);
    if (std::find(transitions.ended.begin(), transitions.ended.end(), Gesture::pinch) != transitions.ended.end()) {
        pinchDetector.reset();
        dragMapper.reset();
    }
    Events events {std::move(transitions.began), std::move(transitions.ended), std::nullopt};
    // The pointer follows the wrist for as long as the debounced pinch lasts, also through frames in which the
    // pinch itself was briefly not seen.
    if (debouncer.isActive(Gesture::pinch)) {
        if (const auto wrist = landmarks.find(HandJoint::wrist); wrist != landmarks.end())
            events.drag = dragMapper.update(wrist->second);
    }
    return events;
}
