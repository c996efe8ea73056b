// SPDX-License-Identifier: Apache-2.0
#pragma once

// Turns a classifier's score per 80 ms step into detections: a detection when `consecutive` steps in a row score
// at least the threshold, then `deafSteps` steps in which nothing counts (one utterance of the phrase fires
// once). Two steps rather than one cut false alarms several-fold at the same threshold.
class WakeDecision {
public:
    WakeDecision(float threshold, int consecutive, int deafSteps);

    // The next step's score; true when this step completes a detection, whose first step was `consecutive - 1`
    // steps before this one.
    bool step(float score);
    // Forgets the run and the deaf time: a new stream.
    void reset();
    // A new recognition of the same stream: the run starts again, the deaf time goes on.
    void restartRun() { run = 0; }

    int consecutiveSteps() const { return consecutive; }

private:
    float threshold;
    int consecutive;
    int deafSteps;
    int run = 0;
    int deaf = 0;
};
