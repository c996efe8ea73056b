// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakeDecision.h"

#include <algorithm>

// Counts scores in a row that reach the threshold: with consecutive 2 and deafSteps 3, hits at
// steps 1 and 2 fire at 2, and steps 3 to 5 are ignored.
WakeDecision::WakeDecision(float threshold, int consecutive, int deafSteps)
    : threshold(threshold)
    , consecutive(std::max(consecutive, 1))
    , deafSteps(std::max(deafSteps, 0))
{
}

bool WakeDecision::step(float score)
{
    if (deaf > 0) {
        --deaf;
        run = 0;
        return false;
    }
    run = score >= threshold ? run + 1 : 0;
    if (run < consecutive)
        return false;
    run = 0;
    deaf = deafSteps;
    return true;
}

void WakeDecision::reset()
{
    run = 0;
    deaf = 0;
}
