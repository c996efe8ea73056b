// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QVideoFrame>

#include <functional>

// The camera as the gesture engine drives it: the permission, and one capture session that delivers frames.
// The engine calls everything but the permission and `holdsCamera` on its camera queue, one call at a time,
// and a source delivers its frames on that same thread.
class CameraSource {
public:
    enum class Authorization { authorized, notDetermined, denied };
    enum class Configuration {
        configured,
        noDevice, // no camera at all
        cannotOpen, // the camera is there but cannot be opened
        rejected, // the session would not take the camera or the frame output
    };
    using FrameHandler = std::function<void(const QVideoFrame&)>;

    virtual ~CameraSource() = default;

    // Any thread; never prompts.
    virtual Authorization authorization() = 0;
    // Asks the user once; `done` is called once, on any thread, with whether access was granted.
    virtual void requestAccess(std::function<void(bool granted)> done) = 0;

    // Chooses the camera, opens it and attaches it and a frame output to the session, preferring 640×480
    // frames. From then on every frame goes to `frames` while the session runs.
    virtual Configuration configure(FrameHandler frames) = 0;
    // Starts the configured session; true when it runs.
    virtual bool startRunning() = 0;
    // Stops the session, detaches the camera and the frame output and forgets the frame handler.
    virtual void release() = 0;
    // Any thread: whether the session runs or still has the camera attached.
    virtual bool holdsCamera() const = 0;
};
