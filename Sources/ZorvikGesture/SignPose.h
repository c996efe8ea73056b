// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <array>

// The still hand poses of the vocabulary; the OK sign is a ring of thumb and index tips.
enum class SignPose { fist, openPalm, point, peace, thumbsUp, okSign };

inline constexpr std::array<SignPose, 6> allSignPoses {
    SignPose::fist, SignPose::openPalm, SignPose::point, SignPose::peace, SignPose::thumbsUp, SignPose::okSign};

// The case name ("fist", "openPalm", …).
QString rawValue(SignPose pose);
