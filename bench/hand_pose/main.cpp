// SPDX-License-Identifier: Apache-2.0

// Frames per second of the whole hand-pose detector as the engine runs it on camera frames: the frame's
// conversion, the landmark model on the square tracked from the previous frame, and the palm detector whenever
// the hand is lost. The hand opens, turns, points and moves across the picture, and leaves it for a few frames
// in every round, so the palm detector runs too. Pinned to two processors, the smallest machine it must serve;
// the engine itself asks for at most 15 frames a second. Then the same again with the wake phrase's front end
// listening beside it, in the same process.
#include "Support/Gesture/DrawnHand.h"
#include "ZorvikAudio/wake/WakeFrontEnd.h"
#include "ZorvikAudio/wake/linux/OpenCvSpeechEmbedder.h"
#include "ZorvikGesture/linux/OnnxHandPoseDetector.h"

#include <QGuiApplication>
#include <QVideoFrame>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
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

    // The frames of all rounds as fast as the detector takes them; seconds.
    const auto run = [&](int rounds, int& hands, int& palms) {
        hands = 0;
        const int palmsBefore = detector.palmDetections();
        const auto start = Clock::now();
        for (int round = 0; round < rounds; ++round)
            for (const QVideoFrame& frame : frames)
                if (const auto found = detector.detect(frame))
                    hands += int(found->size());
        palms = detector.palmDetections() - palmsBefore;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    const int rounds = 3;
    int hands = 0;
    int palms = 0;
    const double alone = run(rounds, hands, palms);
    const int total = rounds * int(frames.size());
    std::printf("frames %d, hands found %d, palm detections %d\n", total, hands, palms);
    std::printf("ms_per_frame %.2f\n", 1000 * alone / total);
    std::printf("hand_pose_fps %.1f\n", total / alone);

    // The same beside the wake phrase's front end, which runs its models on its own thread (as the recogniser's
    // decode queue does) on loud noise at the microphone's pace, its gate off: OpenCV's threads are the
    // detector's, and the front end must not take them.
    OpenCvSpeechEmbedder speech;
    if (!speech.isAvailable()) {
        std::printf("the wake-phrase models are not available (%s)\n", qPrintable(speech.unavailableReason()));
        return 0;
    }
    std::atomic<bool> listening {true};
    std::thread wake([&] {
        WakeFrontEnd front(speech, {.gate = false});
        std::mt19937 random(1);
        std::normal_distribution<float> noise(0, 3000);
        std::vector<float> step(WakeFrontEnd::stepSamples);
        auto due = Clock::now();
        while (listening) {
            for (float& sample : step)
                sample = noise(random);
            front.feed(step.data(), step.size());
            due += std::chrono::milliseconds(80);
            std::this_thread::sleep_until(due);
        }
    });
    const double beside = run(rounds, hands, palms);
    listening = false;
    wake.join();
    std::printf("hand_pose_fps_beside_wake %.1f (%.0f %% of alone)\n", total / beside, 100 * alone / beside);
    return 0;
}
