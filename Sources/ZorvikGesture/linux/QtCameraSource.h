// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/CameraSource.h"
#include "ZorvikGesture/NewestFrameRelay.h"
#include "ZorvikKit/SerialQueue.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QObject>
#include <QVideoSink>

#include <atomic>
#include <memory>

// The camera through Qt Multimedia: a QCamera and a QVideoSink in a QMediaCaptureSession. With the GStreamer
// back end this reaches V4L2 cameras and PipeWire video sources alike. There is no camera permission on the
// desktop beyond the device itself, so access always counts as granted; without a camera, `configure` answers
// `noDevice`.
//
// The session's objects live on a reader thread of the source's own, whose event loop does nothing else: the
// back end hands each frame over through that loop and holds the stream until it has, so a busy reader would
// stall the camera. Frames go on to the thread that called `configure` (the engine's camera queue) through a
// NewestFrameRelay: while the handler is busy with one frame, only the newest of those that arrive meanwhile is
// kept, and the others are dropped. Call everything but `holdsCamera` on that one thread.
class QtCameraSource final : public CameraSource {
public:
    QtCameraSource();
    ~QtCameraSource() override;

    Authorization authorization() override;
    void requestAccess(std::function<void(bool granted)> done) override;
    Configuration configure(FrameHandler frames) override;
    bool startRunning() override;
    void release() override;
    bool holdsCamera() const override;

private:
    Configuration configureOnReader(const std::shared_ptr<NewestFrameRelay>& relay);
    void releaseOnReader();
    void deliverNewest();

    SerialQueue reader;
    // Reader thread.
    std::unique_ptr<QMediaCaptureSession> session;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QVideoSink> sink;
    // The thread that configured the session.
    std::unique_ptr<QObject> receiver;
    std::shared_ptr<NewestFrameRelay> relay;
    FrameHandler handler;
    int framesToSkip = 0;
    std::atomic<bool> holding {false};
};
