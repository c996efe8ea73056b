// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/PoseChange.h"
#include "ZorvikGesture/SignPose.h"

#include <optional>

// Commits a pose once it has been seen `hold` frames in a row, and clears it after `release` frames in a row
// without any pose. A different pose replaces the committed one directly once it has been held.
class PoseStabilizer {
public:
    PoseStabilizer(int hold, int release);

    PoseChange update(std::optional<SignPose> pose);
    std::optional<SignPose> current() const { return committed; }
    void reset();

private:
    int hold;
    int release;
    std::optional<SignPose> committed;
    std::optional<SignPose> candidate;
    int candidateRun = 0;
    int absentRun = 0;
};
