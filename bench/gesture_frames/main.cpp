// SPDX-License-Identifier: Apache-2.0

// What one processed camera frame costs the gesture engine once the detector has answered: turning the
// detector's points into landmarks, classifying the pose and running the pinch detector, the debouncer and the
// drag mapper. The baseline is the landmark conversion alone, which any detector output needs. Both are set
// against the 1/15 s between two frames the engine gives to the detector.
#include "Support/Gesture/FakeHandPoseDetector.h"
#include "Support/Gesture/HandShapes.h"
#include "ZorvikGesture/GesturePipeline.h"
#include "ZorvikGesture/HandGestureClassifier.h"
#include "ZorvikGesture/HandGestureEngine.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A hand that opens, pinches and drags to the right, then lets go: every path of the pipeline is taken.
std::vector<HandPoseDetector::Observation> script()
{
    std::vector<HandPoseDetector::Observation> frames;
    for (int i = 0; i < 200; ++i) {
        const int phase = i % 50;
        const QPointF wrist(0.3 + 0.004 * phase, 0.8);
        HandLandmarks hand = phase < 10 ? HandShapes::hand("eeeee", wrist)
            : phase < 40                ? HandShapes::pinching("eefff", 0.02, wrist)
                                        : HandShapes::pinching("eefff", 0.12, wrist);
        frames.push_back(FakeHandPoseDetector::observation(hand));
    }
    return frames;
}

double nanosecondsPerFrame(
    const std::vector<HandPoseDetector::Observation>& frames, int rounds, bool fullPipeline, int& reported)
{
    GesturePipeline pipeline;
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const auto& frame : frames) {
            const HandLandmarks landmarks
                = HandGestureEngine::landmarks(frame, HandGestureEngine::minimumJointConfidence);
            if (fullPipeline) {
                const auto events = pipeline.process(landmarks, HandGestureClassifier::classifyPose(landmarks));
                reported += int(events.began.size() + events.ended.size()) + (events.drag ? 1 : 0);
            } else {
                reported += int(landmarks.size());
            }
        }
    }
    const std::chrono::duration<double, std::nano> elapsed = Clock::now() - start;
    return elapsed.count() / (double(rounds) * double(frames.size()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto frames = script();
    const int rounds = 2000;
    int sink = 0;
    nanosecondsPerFrame(frames, 50, true, sink);
    const double baseline = nanosecondsPerFrame(frames, rounds, false, sink);
    const double full = nanosecondsPerFrame(frames, rounds, true, sink);
    const double budget = 1e9 / 15;
    std::printf("frames processed: %zu (%d events and points)\n", frames.size() * rounds, sink);
    std::printf("landmarks only (baseline): %.0f ns per frame\n", baseline);
    std::printf(
        "landmarks + pose + pinch + debounce + drag: %.0f ns per frame (%.2f x baseline)\n", full, full / baseline);
    std::printf("share of the 1/15 s frame interval: %.6f %%\n", 100 * full / budget);
    return 0;
}
