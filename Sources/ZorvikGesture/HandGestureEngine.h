// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/CameraSource.h"
#include "ZorvikGesture/Gesture.h"
#include "ZorvikGesture/GesturePipeline.h"
#include "ZorvikGesture/HandJoint.h"
#include "ZorvikGesture/HandPoseDetector.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikKit/SerialQueue.h"

#include <QString>
#include <QVideoFrame>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Turns camera frames into hand gestures: at most 15 frames a second go to the hand-pose detector, and the
// joints it finds go through the pose classifier, the pinch detector, the debouncer and the drag mapper. The
// engine only reports: a gesture began, a gesture ended, a smoothed pointer movement while a pinch is held, and
// a sentence when the camera cannot be used. It knows nothing of turns, the HUD or the pointer.
//
// Every operation may be called from any thread. Handlers are called on the camera queue
// ("com.zorvik.gesture.camera"), except the refused-access and detection sentences, which come from the thread
// pool; none is called with the engine's lock held.
class HandGestureEngine final : public std::enable_shared_from_this<HandGestureEngine> {
public:
    struct Backends {
        std::shared_ptr<CameraSource> camera;
        std::shared_ptr<HandPoseDetector> detector;
    };

    // The shortest time between two frames given to the detector.
    static constexpr std::chrono::duration<double> visionInterval {1.0 / 15};
    // Joints the detector is less sure of are treated as not seen.
    static constexpr float minimumJointConfidence = 0.3f;

    // Sentences for the error handler; they start in lower case so that the owner can put its own prefix first.
    static QString accessRefusedSentence();
    static QString noCameraSentence();
    static QString cannotOpenSentence();
    static QString sessionRejectedSentence();
    static QString sessionFailedSentence();
    static QString detectionUnavailableSentence(const QString& reason);

    // Touches neither the camera nor the permission. Destroyed on the main thread whichever thread lets go of it
    // last, so that its camera queue never has to stop from inside itself.
    static std::shared_ptr<HandGestureEngine> create(Backends backends, Clock& clock = Clock::system());
    ~HandGestureEngine();
    HandGestureEngine(const HandGestureEngine&) = delete;
    HandGestureEngine& operator=(const HandGestureEngine&) = delete;

    // Starts the camera asynchronously; does nothing while running.
    void start();
    // Ends event delivery at once (frames that arrive afterwards are dropped) and releases the camera on the
    // camera queue; the gesture state starts afresh. Safe at any time.
    void stop();
    bool isRunning() const;
    // Whether the camera session runs or still has the camera attached.
    bool holdsCamera() const;

    // Each replaces the previous handler; one installed while the camera runs takes effect from the next frame.
    void onGestureBegan(std::function<void(Gesture)> handler);
    void onGestureEnded(std::function<void(Gesture)> handler);
    // A pointer delta in screen points (+dx right, +dy down) while a pinch is held: the smoothed wrist movement.
    void onPinchDrag(std::function<void(qreal dx, qreal dy)> handler);
    void onError(std::function<void(const QString&)> handler);

    // The joints of one observed hand in the engine's unit square (mirrored, origin at the top left); joints
    // below `minimumConfidence`, or at no finite place, are left out.
    static HandLandmarks landmarks(const HandPoseDetector::Observation& observation, float minimumConfidence);

private:
    HandGestureEngine(Backends backends, Clock& clock);

    void authorize(quint64 generation);
    void accessAnswered(quint64 generation, bool granted);
    void configureAndRun(quint64 generation);
    void releaseCamera();
    void report(quint64 generation, const QString& sentence);
    void handleFrame(const QVideoFrame& frame);
    void process(const HandLandmarks& landmarks, quint64 generation);
    quint64 currentGeneration() const;

    Clock& clock;
    std::shared_ptr<CameraSource> camera;
    std::shared_ptr<HandPoseDetector> detector;
    SerialQueue cameraQueue;

    mutable std::mutex lock;
    quint64 generation = 0;
    bool running = false;
    // True while the camera source holds a configured session; touched on the camera queue and by stop().
    bool configured = false;
    std::optional<Clock::TimePoint> lastVisionAt;
    GesturePipeline pipeline;
    std::function<void(Gesture)> beganHandler;
    std::function<void(Gesture)> endedHandler;
    std::function<void(qreal, qreal)> pinchDragHandler;
    std::function<void(const QString&)> errorHandler;
};
