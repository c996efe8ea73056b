#pragma once

#include "ZorvikGesture/CameraSource.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QVideoSink>

#include <atomic>
#include <memory>

// The camera through Qt Multimedia: a QCamera and a QVideoSink in a QMediaCaptureSession. With the GStreamer
// back end this reaches V4L2 cameras and PipeWire video sources alike. There is no camera permission on the
// desktop beyond the device itself, so access always counts as granted; without a camera, `configure` answers
// `noDevice`.
//
// The session's objects are created by `configure` and live on the thread that called it (the engine's camera
// queue); frames arrive there too. Destroy the source on that thread, or after `release`.
class QtCameraSource final : public CameraSource {
public:
    QtCameraSource() = default;
    ~QtCameraSource() override;

    Authorization authorization() override;
    void requestAccess(std::function<void(bool granted)> done) override;
    Configuration configure(FrameHandler frames) override;
    bool startRunning() override;
    void release() override;
    bool holdsCamera() const override;

private:
    void deliver(const QVideoFrame& frame);

    std::unique_ptr<QMediaCaptureSession> session;
    std::unique_ptr<QCamera> camera;
    std::unique_ptr<QVideoSink> sink;
    FrameHandler handler;
    int framesToSkip = 0;
    std::atomic<bool> holding {false};
};
