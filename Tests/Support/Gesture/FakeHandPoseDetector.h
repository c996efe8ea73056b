// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/HandPoseDetector.h"

#include <QSize>

#include <deque>
#include <functional>
#include <mutex>

// A detector that answers from a script, one answer per frame it is given; with the script empty it sees no
// hand. Hands are given in the engine's unit square and turned back into what a detector reports.
class FakeHandPoseDetector final : public HandPoseDetector {
public:
    using Answer = std::optional<std::vector<Observation>>;

    void setUnavailable(const QString& reason);
    void push(Answer answer);
    void pushHand(const HandLandmarks& hand, float confidence = 0.9f);
    void pushNoHand();
    void pushFailure();
    // Called with every frame, on the camera queue, before the answer is taken.
    void setInspector(std::function<void(const QVideoFrame&)> inspect);

    int detections() const;
    QSize lastFrameSize() const;

    // What a detector reports for a hand whose joints are `hand` in the engine's unit square.
    static Observation observation(const HandLandmarks& hand, float confidence = 0.9f);

    bool isAvailable() const override;
    QString unavailableReason() const override;
    Answer detect(const QVideoFrame& frame) override;

private:
    mutable std::mutex lock;
    QString reason;
    // One answer per frame: a failed detection, or the hands found.
    struct Scripted {
        bool failed = false;
        std::vector<Observation> hands;
    };
    std::deque<Scripted> script;
    std::function<void(const QVideoFrame&)> inspector;
    int count = 0;
    QSize frameSize;
};
