// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>
#include <QString>

#include <array>
#include <map>

// All 21 joints of a hand, for the still-pose vocabulary: for each finger from the knuckle out to the tip, the
// thumb from its carpometacarpal joint.
enum class SignJoint {
    wrist,
    thumbCMC,
    thumbMP,
    thumbIP,
    thumbTip,
    indexMCP,
    indexPIP,
    indexDIP,
    indexTip,
    middleMCP,
    middlePIP,
    middleDIP,
    middleTip,
    ringMCP,
    ringPIP,
    ringDIP,
    ringTip,
    littleMCP,
    littlePIP,
    littleDIP,
    littleTip,
};

inline constexpr std::array<SignJoint, 21> allSignJoints {SignJoint::wrist, SignJoint::thumbCMC, SignJoint::thumbMP,
    SignJoint::thumbIP, SignJoint::thumbTip, SignJoint::indexMCP, SignJoint::indexPIP, SignJoint::indexDIP,
    SignJoint::indexTip, SignJoint::middleMCP, SignJoint::middlePIP, SignJoint::middleDIP, SignJoint::middleTip,
    SignJoint::ringMCP, SignJoint::ringPIP, SignJoint::ringDIP, SignJoint::ringTip, SignJoint::littleMCP,
    SignJoint::littlePIP, SignJoint::littleDIP, SignJoint::littleTip};

// The case name ("wrist", "thumbCMC", …).
QString rawValue(SignJoint joint);

// One hand's joints in any two-dimensional space shared by all of them; missing joints are absent.
using SignLandmarks = std::map<SignJoint, QPointF>;
