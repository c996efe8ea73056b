// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/FingerExtension.h"
#include "ZorvikGesture/SignJoint.h"
#include "ZorvikGesture/SignPose.h"

#include <optional>

// Names the still pose of one hand from all its joints. Only distances between joints are used.
namespace SignPoseClassifier {

// The thumb-to-index distance, relative to the hand's size, below which the two tips touch.
inline constexpr qreal contactRatio = 0.3;

// The distance from the wrist to the middle knuckle; nothing when either is missing or it is not positive.
std::optional<qreal> handScale(const SignLandmarks& landmarks);
// The thumb-to-index tip distance divided by the hand scale.
std::optional<qreal> pinchRatio(const SignLandmarks& landmarks);
// A finger is extended when its tip lies strictly farther from the wrist than its reference joint.
FingerExtension fingers(const SignLandmarks& landmarks);
// Whether every joint the classification reads is present.
bool isReadable(const SignLandmarks& landmarks);
std::optional<SignPose> classify(const SignLandmarks& landmarks);

} // namespace SignPoseClassifier
