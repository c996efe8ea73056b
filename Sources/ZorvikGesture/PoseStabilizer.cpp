// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/PoseStabilizer.h"

// Counts frames in a row for one candidate pose and, separately, for no pose at all, and reports
// only changes of the committed pose.
PoseStabilizer::PoseStabilizer(int hold, int release)
    : hold(hold)
    , release(release)
{
}

PoseChange PoseStabilizer::update(std::optional<SignPose> pose)
{
    if (!pose) {
        // One frame without a pose breaks the candidate's run, while the committed pose lasts
        // until the release count is reached.
        candidate.reset();
        candidateRun = 0;
        if (!committed)
            return PoseChange::none();
        if (++absentRun < release)
            return PoseChange::none();
        committed.reset();
        absentRun = 0;
        return PoseChange::cleared();
    }
    absentRun = 0;
    if (pose == candidate) {
        ++candidateRun;
    } else {
        candidate = pose;
        candidateRun = 1;
    }
    // With a hold of 3, the third fist in a row commits; further fists equal the committed pose
    // and report nothing.
    if (pose == committed || candidateRun < hold)
        return PoseChange::none();
    committed = pose;
    return PoseChange::committed(*pose);
}

void PoseStabilizer::reset()
{
    committed.reset();
    candidate.reset();
    candidateRun = 0;
    absentRun = 0;
}
