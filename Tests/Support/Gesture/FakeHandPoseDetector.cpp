// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/FakeHandPoseDetector.h"

// Tests queue answers here, and `detect` takes one entry from the front of the queue for each
// frame. The other push methods all go through `push`, and one mutex guards the script, the
// inspector and the counters, so pushing and detecting may happen on different threads. The
// unavailable reason only drives the two availability queries; `detect` doesn't look at it.
void FakeHandPoseDetector::setUnavailable(const QString& why)
{
    std::lock_guard guard(lock);
    reason = why;
}

void FakeHandPoseDetector::push(Answer answer)
{
    std::lock_guard guard(lock);
    // An empty optional becomes a failed entry, which keeps a failure distinct from an empty list,
    // the answer for a frame without a hand.
    script.push_back(answer ? Scripted {false, std::move(*answer)} : Scripted {true, {}});
}

void FakeHandPoseDetector::pushHand(const HandLandmarks& hand, float confidence)
{
    push(std::vector<Observation> {observation(hand, confidence)});
}

void FakeHandPoseDetector::pushNoHand()
{
    push(std::vector<Observation> {});
}

void FakeHandPoseDetector::pushFailure()
{
    push(std::nullopt);
}

void FakeHandPoseDetector::setInspector(std::function<void(const QVideoFrame&)> inspect)
{
    std::lock_guard guard(lock);
    inspector = std::move(inspect);
}

int FakeHandPoseDetector::detections() const
{
    std::lock_guard guard(lock);
    return count;
}

QSize FakeHandPoseDetector::lastFrameSize() const
{
    std::lock_guard guard(lock);
    return frameSize;
}

HandPoseDetector::Observation FakeHandPoseDetector::observation(const HandLandmarks& hand, float confidence)
{
    std::vector<RecognizedPoint> points;
    // Both axes are flipped, so a joint at (0.25, 0.8) is reported at (0.75, 0.2).
    for (const auto& [joint, at] : hand)
        points.push_back({joint, QPointF(1 - at.x(), 1 - at.y()), confidence});
    return Observation {std::move(points)};
}

bool FakeHandPoseDetector::isAvailable() const
{
    std::lock_guard guard(lock);
    return reason.isEmpty();
}

QString FakeHandPoseDetector::unavailableReason() const
{
    std::lock_guard guard(lock);
    return reason;
}

FakeHandPoseDetector::Answer FakeHandPoseDetector::detect(const QVideoFrame& frame)
{
    std::function<void(const QVideoFrame&)> inspect;
    {
        // The inspector is copied under the lock but called without it: the mutex is not
        // recursive, so an inspector that calls `push` or `detections` would otherwise deadlock.
        std::lock_guard guard(lock);
        inspect = inspector;
    }
    if (inspect)
        inspect(frame);
    std::lock_guard guard(lock);
    // Counted after the inspector has returned, so during the first frame the inspector still
    // reads 0.
    ++count;
    frameSize = frame.size();
    if (script.empty())
        return std::vector<Observation> {};
    Scripted next = std::move(script.front());
    script.pop_front();
    if (next.failed)
        return std::nullopt;
    return std::move(next.hands);
}
