// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/HandGestureEngine.h"

#include "ZorvikGesture/HandGestureClassifier.h"
#include "ZorvikKit/Main.h"

#include <QThreadPool>

#include <cmath>

// Runs the camera through a chain of asynchronous steps and turns its frames into gesture
// callbacks. A start goes from the thread pool (detector check, permission) to the camera queue
// (configure, run); frames then pass the rate limit, the detector and the pipeline. Each start and
// stop raises a generation number, and later steps compare theirs with it to notice that they are
// out of date. The lock guards the shared state but is released before detection and before
// handlers run.
QString HandGestureEngine::accessRefusedSentence()
{
    return QStringLiteral(
        "the camera refused to open — check that your user may use it (the video group) and that no other app "
        "holds it, then start again");
}

QString HandGestureEngine::noCameraSentence()
{
    return QStringLiteral("no camera was found on this computer");
}

QString HandGestureEngine::cannotOpenSentence()
{
    return QStringLiteral("the camera could not be opened (in use by another app?)");
}

QString HandGestureEngine::sessionRejectedSentence()
{
    return QStringLiteral("the capture session rejected the camera input/output");
}

QString HandGestureEngine::sessionFailedSentence()
{
    return QStringLiteral("the capture session failed to start");
}

QString HandGestureEngine::detectionUnavailableSentence(const QString& reason)
{
    return QStringLiteral("hand-pose detection is not available (%1)").arg(reason);
}

// The engine must be owned by a shared_ptr because its asynchronous steps use weak_from_this().
// The custom deleter moves destruction to the main thread.
std::shared_ptr<HandGestureEngine> HandGestureEngine::create(Backends backends, Clock& clock)
{
    return std::shared_ptr<HandGestureEngine>(new HandGestureEngine(std::move(backends), clock), [](auto* doomed) {
        // The last owner may be a closure running on the camera queue or in the thread pool.
        if (Main::isMainThread())
            delete doomed;
        else
            Main::post([doomed] { delete doomed; });
    });
}

HandGestureEngine::HandGestureEngine(Backends backends, Clock& clock)
    : clock(clock)
    , camera(std::move(backends.camera))
    , detector(std::move(backends.detector))
    , cameraQueue(QStringLiteral("com.zorvik.gesture.camera"), clock)
{
}

// The weak pointers in queued closures can no longer be locked at this point, so those closures do
// nothing when the queue drains.
HandGestureEngine::~HandGestureEngine()
{
    // Work already queued runs first; the camera's objects live on the queue's thread and go there.
    cameraQueue.sync([this] {
        camera->release();
        camera.reset();
    });
}

void HandGestureEngine::start()
{
    quint64 startGeneration = 0;
    {
        std::lock_guard guard(lock);
        if (running)
            return;
        running = true;
        // This number identifies the start in all its later steps. If start, stop and start yield
        // 1, 2 and 3, a late permission answer carrying 1 is ignored.
        startGeneration = ++generation;
    }
    // Asking for the permission may wait on the user (or, here, on the media framework's device scan).
    QThreadPool::globalInstance()->start([weak = weak_from_this(), startGeneration] {
        if (auto self = weak.lock())
            self->authorize(startGeneration);
    });
}

void HandGestureEngine::authorize(quint64 startGeneration)
{
    // Without a detector the camera would run for nothing: it is not opened at all.
    if (!detector->isAvailable()) {
        report(startGeneration, detectionUnavailableSentence(detector->unavailableReason()));
        return;
    }
    switch (camera->authorization()) {
    case CameraSource::Authorization::authorized:
        accessAnswered(startGeneration, true);
        break;
    case CameraSource::Authorization::notDetermined:
        camera->requestAccess([weak = weak_from_this(), startGeneration](bool granted) {
            if (auto self = weak.lock())
                self->accessAnswered(startGeneration, granted);
        });
        break;
    case CameraSource::Authorization::denied:
        accessAnswered(startGeneration, false);
        break;
    }
}

void HandGestureEngine::accessAnswered(quint64 startGeneration, bool granted)
{
    // The user may have taken long to answer, and a stop or a newer start may have come meanwhile.
    if (currentGeneration() != startGeneration)
        return;
    if (!granted) {
        report(startGeneration, accessRefusedSentence());
        return;
    }
    cameraQueue.async([weak = weak_from_this(), startGeneration] {
        if (auto self = weak.lock())
            self->configureAndRun(startGeneration);
    });
}

void HandGestureEngine::configureAndRun(quint64 startGeneration)
{
    bool alreadyConfigured = false;
    {
        std::lock_guard guard(lock);
        // Checked again because a stop may have come while this step waited in the queue.
        if (generation != startGeneration)
            return;
        alreadyConfigured = configured;
    }
    // A session that was configured but failed to run stays configured, so another start without a
    // stop in between goes straight to running it.
    if (!alreadyConfigured) {
        // The engine owns the camera source, so a strong pointer in the handler it is given could
        // form a cycle that keeps both alive.
        const auto outcome = camera->configure([weak = weak_from_this()](const QVideoFrame& frame) {
            if (auto self = weak.lock())
                self->handleFrame(frame);
        });
        switch (outcome) {
        case CameraSource::Configuration::noDevice:
            report(startGeneration, noCameraSentence());
            return;
        case CameraSource::Configuration::cannotOpen:
            report(startGeneration, cannotOpenSentence());
            return;
        case CameraSource::Configuration::rejected:
            report(startGeneration, sessionRejectedSentence());
            return;
        case CameraSource::Configuration::configured:
            break;
        }
        {
            std::lock_guard guard(lock);
            configured = true;
            // A stop during the configuration has queued a release behind this step; starting a session that is
            // about to be emptied would only flash the camera on.
            if (generation != startGeneration)
                return;
        }
    }
    if (!camera->startRunning())
        report(startGeneration, sessionFailedSentence());
}

void HandGestureEngine::stop()
{
    {
        std::lock_guard guard(lock);
        // Makes pending start steps and frames still in detection out of date. Together with the
        // fresh pipeline this means a gesture active now gets no ended callback, so the owner must
        // clear its own gesture state.
        ++generation;
        running = false;
        pipeline = GesturePipeline();
        configured = false;
    }
    cameraQueue.async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->releaseCamera();
    });
}

void HandGestureEngine::releaseCamera()
{
    camera->release();
    // A configuration that was under way when the stop came has finished by now (the queue is serial), so the
    // next start configures afresh.
    std::lock_guard guard(lock);
    configured = false;
}

void HandGestureEngine::report(quint64 failedGeneration, const QString& sentence)
{
    std::function<void(const QString&)> handler;
    {
        std::lock_guard guard(lock);
        // After a stop and a new start, running belongs to the newer start, and a late failure of
        // the old one must not clear it.
        if (generation == failedGeneration)
            running = false;
        // Copied so that it can be called after unlocking; a handler that calls start() or stop()
        // would otherwise deadlock on this non-recursive mutex.
        handler = errorHandler;
    }
    if (handler)
        handler(sentence);
}

bool HandGestureEngine::isRunning() const
{
    std::lock_guard guard(lock);
    return running;
}

bool HandGestureEngine::holdsCamera() const
{
    return camera && camera->holdsCamera();
}

quint64 HandGestureEngine::currentGeneration() const
{
    std::lock_guard guard(lock);
    return generation;
}

void HandGestureEngine::onGestureBegan(std::function<void(Gesture)> handler)
{
    std::lock_guard guard(lock);
    beganHandler = std::move(handler);
}

void HandGestureEngine::onGestureEnded(std::function<void(Gesture)> handler)
{
    std::lock_guard guard(lock);
    endedHandler = std::move(handler);
}

void HandGestureEngine::onPinchDrag(std::function<void(qreal, qreal)> handler)
{
    std::lock_guard guard(lock);
    pinchDragHandler = std::move(handler);
}

void HandGestureEngine::onError(std::function<void(const QString&)> handler)
{
    std::lock_guard guard(lock);
    errorHandler = std::move(handler);
}

// Called for each delivered frame; the cheap checks come first so that dropped frames never reach
// the detector.
void HandGestureEngine::handleFrame(const QVideoFrame& frame)
{
    quint64 frameGeneration = 0;
    {
        std::lock_guard guard(lock);
        if (!running)
            return;
        const Clock::TimePoint now = clock.now();
        // The interval is about 66.7 ms: after a frame at 0 ms, one at 33 ms is dropped and one at
        // 67 ms goes through.
        if (lastVisionAt && now - *lastVisionAt < visionInterval)
            return;
        lastVisionAt = now;
        // Taken before detection, which runs unlocked, so that process() can tell whether a stop
        // came during it.
        frameGeneration = generation;
    }
    if (!frame.isValid() || frame.size().isEmpty())
        return;
    const auto hands = detector->detect(frame);
    // A failed detection leaves the gesture state as it was: the frame counts for nothing.
    if (!hands)
        return;
    // A frame without a hand is still processed, as its misses are what let an active gesture end.
    // When several hands are found, only the first counts.
    process(hands->empty() ? HandLandmarks {} : landmarks(hands->front(), minimumJointConfidence), frameGeneration);
}

HandLandmarks HandGestureEngine::landmarks(const HandPoseDetector::Observation& observation, float minimumConfidence)
{
    HandLandmarks result;
    if (!observation.points)
        return result;
    for (const HandPoseDetector::RecognizedPoint& point : *observation.points) {
        // Written as a negated comparison so that a NaN confidence is skipped as well.
        if (!(minimumConfidence <= point.confidence))
            continue;
        if (!std::isfinite(point.location.x()) || !std::isfinite(point.location.y()))
            continue;
        // Both axes are flipped: a detected point (0.2, 0.9) becomes (0.8, 0.1). If a joint is
        // listed twice, the first accepted point stays.
        result.try_emplace(point.joint, 1 - point.location.x(), 1 - point.location.y());
    }
    return result;
}

void HandGestureEngine::process(const HandLandmarks& landmarks, quint64 frameGeneration)
{
    const auto pose = HandGestureClassifier::classifyPose(landmarks);
    GesturePipeline::Events events;
    std::function<void(Gesture)> began;
    std::function<void(Gesture)> ended;
    std::function<void(qreal, qreal)> drag;
    {
        std::lock_guard guard(lock);
        // A stop during detection has already replaced the pipeline; feeding it this frame would
        // carry old movement into the next run.
        if (generation != frameGeneration)
            return;
        events = pipeline.process(landmarks, pose);
        // The handlers are copied under the same lock as the pipeline step, then called without it
        // in the order began, ended, drag.
        began = beganHandler;
        ended = endedHandler;
        drag = pinchDragHandler;
    }
    if (began)
        for (Gesture gesture : events.began)
            began(gesture);
    if (ended)
        for (Gesture gesture : events.ended)
            ended(gesture);
    if (drag && events.drag)
        drag(events.drag->dx, events.drag->dy);
}
