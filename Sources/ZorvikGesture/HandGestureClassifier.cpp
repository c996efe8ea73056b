// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/HandGestureClassifier.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

// Judges one frame's joints by plain distances and keeps no state between calls. The pose comes
// from comparing tip and middle joint of each finger against the wrist, then counting extended and
// folded fingers; the pinch distance needs only the two tips.
qreal distance(QPointF a, QPointF b)
{
    const qreal dx = a.x() - b.x();
    const qreal dy = a.y() - b.y();
    return std::sqrt(dx * dx + dy * dy);
}

// Each finger's tip and the joint it is measured against: the thumb's interphalangeal joint, the other
// fingers' proximal interphalangeal joints.
constexpr std::array<std::pair<HandJoint, HandJoint>, 5> fingers {{
    {HandJoint::thumbTip, HandJoint::thumbIP},
    {HandJoint::indexTip, HandJoint::indexPIP},
    {HandJoint::middleTip, HandJoint::middlePIP},
    {HandJoint::ringTip, HandJoint::ringPIP},
    {HandJoint::littleTip, HandJoint::littlePIP},
}};
// Positions in the fingers table above; reordering it means changing these too.
constexpr std::size_t middleFinger = 2;
constexpr std::size_t ringFinger = 3;

} // namespace

namespace HandGestureClassifier {

bool fingerExtended(QPointF tip, QPointF pip, QPointF wrist)
{
    // With the wrist at (0.5, 0.9) and the middle joint at (0.5, 0.6), 0.3 away, a tip at (0.5,
    // 0.4) is 0.5 away and extended, while one curled to (0.5, 0.7) is 0.2 away and folded.
    return distance(tip, wrist) > distance(pip, wrist);
}

std::optional<Gesture> classifyPose(const HandLandmarks& landmarks)
{
    const auto wrist = landmarks.find(HandJoint::wrist);
    if (wrist == landmarks.end())
        return std::nullopt;
    int extended = 0;
    int folded = 0;
    bool middleExtended = false;
    bool ringExtended = false;
    for (std::size_t i = 0; i < fingers.size(); ++i) {
        const auto tip = landmarks.find(fingers[i].first);
        const auto pip = landmarks.find(fingers[i].second);
        if (tip == landmarks.end() || pip == landmarks.end())
            continue;
        if (fingerExtended(tip->second, pip->second, wrist->second)) {
            ++extended;
            middleExtended = middleExtended || i == middleFinger;
            ringExtended = ringExtended || i == ringFinger;
        } else {
            ++folded;
        }
    }
    // One finger may be folded or unseen, but not the middle or ring finger: four extended with
    // the ring finger folded gives no pose.
    if (extended >= 4 && middleExtended && ringExtended)
        return Gesture::openPalm;
    // With five fingers at most, this and the palm's count cannot both reach four.
    if (folded >= 4)
        return Gesture::fist;
    return std::nullopt;
}

std::optional<qreal> pinchDistance(const HandLandmarks& landmarks)
{
    const auto thumb = landmarks.find(HandJoint::thumbTip);
    const auto index = landmarks.find(HandJoint::indexTip);
    if (thumb == landmarks.end() || index == landmarks.end())
        return std::nullopt;
    return distance(thumb->second, index->second);
}

} // namespace HandGestureClassifier
