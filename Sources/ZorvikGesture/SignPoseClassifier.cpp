// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/SignPoseClassifier.h"

#include <array>
#include <cmath>

namespace {

// Nothing when either joint is missing, which keeps that case apart from two joints at the same
// point, whose distance is 0.
std::optional<qreal> distance(const SignLandmarks& landmarks, SignJoint from, SignJoint to)
{
    const auto a = landmarks.find(from);
    const auto b = landmarks.find(to);
    if (a == landmarks.end() || b == landmarks.end())
        return std::nullopt;
    const qreal dx = a->second.x() - b->second.x();
    const qreal dy = a->second.y() - b->second.y();
    return std::sqrt(dx * dx + dy * dy);
}

// A missing joint makes the finger count as folded, not as unknown, so classify rules out missing
// joints before it trusts the answer.
bool extended(const SignLandmarks& landmarks, SignJoint tip, SignJoint reference)
{
    const auto tipReach = distance(landmarks, SignJoint::wrist, tip);
    const auto referenceReach = distance(landmarks, SignJoint::wrist, reference);
    return tipReach && referenceReach && *tipReach > *referenceReach;
}

// The wrist and middleMCP give the hand scale; the other ten are the tip and reference pairs that
// fingers compares. A joint that the classification starts to read has to be added here too.
constexpr std::array<SignJoint, 12> readableJoints {SignJoint::wrist, SignJoint::middleMCP, SignJoint::thumbTip,
    SignJoint::thumbMP, SignJoint::indexTip, SignJoint::indexPIP, SignJoint::middleTip, SignJoint::middlePIP,
    SignJoint::ringTip, SignJoint::ringPIP, SignJoint::littleTip, SignJoint::littlePIP};

} // namespace

namespace SignPoseClassifier {

std::optional<qreal> handScale(const SignLandmarks& landmarks)
{
    const auto scale = distance(landmarks, SignJoint::wrist, SignJoint::middleMCP);
    // The negated comparison also rejects a scale that is not a number; a zero scale would make
    // pinchRatio divide by zero.
    if (!scale || !(*scale > 0))
        return std::nullopt;
    return scale;
}

std::optional<qreal> pinchRatio(const SignLandmarks& landmarks)
{
    const auto gap = distance(landmarks, SignJoint::thumbTip, SignJoint::indexTip);
    const auto scale = handScale(landmarks);
    if (!gap || !scale)
        return std::nullopt;
    // A gap of 0.06 on a hand of scale 0.24 gives 0.25, and the same hand at half the size gives
    // 0.25 again.
    return *gap / *scale;
}

FingerExtension fingers(const SignLandmarks& landmarks)
{
    if (!landmarks.contains(SignJoint::wrist))
        return {};
    return FingerExtension {
        extended(landmarks, SignJoint::thumbTip, SignJoint::thumbMP),
        extended(landmarks, SignJoint::indexTip, SignJoint::indexPIP),
        extended(landmarks, SignJoint::middleTip, SignJoint::middlePIP),
        extended(landmarks, SignJoint::ringTip, SignJoint::ringPIP),
        extended(landmarks, SignJoint::littleTip, SignJoint::littlePIP),
    };
}

bool isReadable(const SignLandmarks& landmarks)
{
    for (SignJoint joint : readableJoints)
        if (!landmarks.contains(joint))
            return false;
    return true;
}

std::optional<SignPose> classify(const SignLandmarks& landmarks)
{
    if (!isReadable(landmarks))
        return std::nullopt;
    const FingerExtension hand = fingers(landmarks);
    const auto ratio = pinchRatio(landmarks);
    // Tested before the fingers are counted: with the index finger extended this hand would
    // otherwise be an openPalm, and with it folded it would have no name.
    if (ratio && *ratio < contactRatio && hand.middle && hand.ring && hand.little)
        return SignPose::okSign;
    switch (hand.fingerCount()) {
    case 0:
        return hand.thumb ? SignPose::thumbsUp : SignPose::fist;
    case 1:
        return hand.index ? std::optional(SignPose::point) : std::nullopt;
    case 2:
        return hand.index && hand.middle ? std::optional(SignPose::peace) : std::nullopt;
    // Three or four fingers. The little finger may be folded, but index, middle and little without
    // the ring finger give nothing.
    default:
        return hand.index && hand.middle && hand.ring ? std::optional(SignPose::openPalm) : std::nullopt;
    }
}

} // namespace SignPoseClassifier
