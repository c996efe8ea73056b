// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/CameraSource.h"

#include <QObject>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// A camera that answers as scripted and records what it is asked, in order: "authorization", "requestAccess",
// "configure", "start", "release". Frames are handed in by the test with `deliver`, which runs the engine's
// frame handler on the thread that configured the source (the camera queue) and waits for it.
class FakeCameraSource final : public CameraSource {
public:
    FakeCameraSource();
    ~FakeCameraSource() override;

    void setAuthorization(Authorization value);
    void setConfiguration(Configuration value);
    // Answers for the next configurations, in order, before the one set above applies again.
    void scriptConfigurations(std::vector<Configuration> answers);
    void setStartsRunning(bool value);

    QStringList calls() const;
    int pendingAccessRequests() const;
    // Answers the oldest open access request, on the calling thread.
    void answerAccess(bool granted);

    // Makes the next `configure` wait until `finishConfigure`, so that a test can act while it is under way.
    void holdNextConfigure();
    bool isConfiguring() const;
    void finishConfigure();

    // Runs the frame handler with `frame` on the camera queue; false when no session is configured.
    bool deliver(const QVideoFrame& frame);
    // A frame of the given size (640×480 by default) filled with one colour.
    static QVideoFrame frame(QSize size = QSize(640, 480));

    Authorization authorization() override;
    void requestAccess(std::function<void(bool granted)> done) override;
    Configuration configure(FrameHandler frames) override;
    bool startRunning() override;
    void release() override;
    bool holdsCamera() const override;

private:
    void record(const QString& call);

    mutable std::mutex lock;
    std::condition_variable configureGate;
    Authorization authorizationAnswer = Authorization::authorized;
    Configuration configurationAnswer = Configuration::configured;
    std::vector<Configuration> scriptedConfigurations;
    bool startsRunning = true;
    QStringList recorded;
    std::vector<std::function<void(bool)>> accessRequests;
    bool holdConfigure = false;
    bool configuring = false;
    FrameHandler handler;
    // Lives on the camera queue's thread once a session was configured, to run frames there.
    QObject* cameraThreadContext = nullptr;
    bool attached = false;
    bool sessionRunning = false;
};
