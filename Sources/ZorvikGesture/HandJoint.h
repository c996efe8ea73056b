// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>
#include <QString>

#include <array>
#include <map>

// The eleven joints of a hand that the gesture pipeline reads from a frame.
enum class HandJoint {
    wrist,
    thumbTip,
    thumbIP,
    indexTip,
    indexPIP,
    middleTip,
    middlePIP,
    ringTip,
    ringPIP,
    littleTip,
    littlePIP,
};

inline constexpr std::array<HandJoint, 11> allHandJoints {HandJoint::wrist, HandJoint::thumbTip, HandJoint::thumbIP,
    HandJoint::indexTip, HandJoint::indexPIP, HandJoint::middleTip, HandJoint::middlePIP, HandJoint::ringTip,
    HandJoint::ringPIP, HandJoint::littleTip, HandJoint::littlePIP};

// The case name ("wrist", "thumbTip", …).
QString rawValue(HandJoint joint);

// One frame's joints in the engine's unit square: origin at the top left, y downwards, x mirrored relative to
// the camera image, 0…1 on each axis with no correction for the image's aspect ratio. A joint that was not
// detected confidently is absent.
using HandLandmarks = std::map<HandJoint, QPointF>;
