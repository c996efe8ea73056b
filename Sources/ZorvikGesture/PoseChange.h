// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/SignPose.h"

#include <optional>

// What one frame did to a pose stabiliser: committed a pose, changed nothing, or cleared the committed pose.
class PoseChange {
public:
    enum class Kind { committed, none, cleared };

    static PoseChange committed(SignPose pose) { return PoseChange(Kind::committed, pose); }
    static PoseChange none() { return PoseChange(Kind::none, std::nullopt); }
    static PoseChange cleared() { return PoseChange(Kind::cleared, std::nullopt); }

    Kind kind() const { return change; }
    // The committed pose; only for `committed`.
    std::optional<SignPose> pose() const { return committedPose; }

    bool operator==(const PoseChange&) const = default;

private:
    PoseChange(Kind kind, std::optional<SignPose> pose)
        : change(kind)
        , committedPose(pose)
    {
    }

    Kind change;
    std::optional<SignPose> committedPose;
};
