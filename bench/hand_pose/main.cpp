// SPDX-License-Identifier: Apache-2.0

// Frames per second of the whole hand-pose detector as the engine runs it on camera frames: the frame's
// conversion, the landmark model on the square tracked from the previous frame, and the palm detector whenever
// the hand is lost. The hand opens, turns, points and moves across the picture, and leaves it for a few frames
// in every round, so the palm detector runs too. Pinned to two processors, the smallest machine it must serve;
// the engine itself asks for at most 15 frames a second.
#include "Support/Gesture/DrawnHand.h"
#include "ZorvikGesture/linux/OnnxHandPoseDetector.h"

#include <QGuiApplication>
#include <QVideoFrame>

#include <sched.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the process on the first two processors it may use.
void pinToTwoProcessors()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            std::printf("processor %d\n", cpu);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof two, &two);
}

std::vector<QVideoFrame> script()
{
    std::vector<QVideoFrame> frames;
    const char* poses[] = {"eeeee", "eeeee", "feeee", "fefff", "feeff", "eeeee"};
    for (int i = 0; i < 60; ++i) {
        if (i >= 54) {
            frames.push_back(DrawnHand::videoFrame(DrawnHand::wall()));
            continue;
        }
        const QPointF centre(240 + 3 * i, 260 - (i % 18));
        frames.push_back(DrawnHand::videoFrame(DrawnHand::draw(poses[i / 9], {640, 480}, centre, 240, -20 + i).image));
    }
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    pinToTwoProcessors();
    OnnxHandPoseDetector detector;
    if (!detector.isAvailable()) {
        std::printf("hand-pose detection is not available (%s)\n", qPrintable(detector.unavailableReason()));
        return 1;
    }
    const auto frames = script();
    for (int i = 0; i < 5; ++i)
        detector.detect(frames[i]);

    const int rounds = 3;
    int hands = 0;
    const int palmsBefore = detector.palmDetections();
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round)
        for (const QVideoFrame& frame : frames)
            if (const auto found = detector.detect(frame))
                hands += int(found->size());
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    const int total = rounds * int(frames.size());
    std::printf(
        "frames %d, hands found %d, palm detections %d\n", total, hands, detector.palmDetections() - palmsBefore);
    std::printf("ms_per_frame %.2f\n", 1000 * elapsed.count() / total);
    std::printf("hand_pose_fps %.1f\n", total / elapsed.count());
    return 0;
}
