// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/FakeCameraSource.h"

#include <QColor>
#include <QMetaObject>
#include <QThread>

// Stands in for a camera under test: answers set beforehand are returned by the camera calls, and
// each of those calls but holdsCamera is logged in order. One non-recursive mutex guards the state
// shared by the test's thread and the camera queue. A successful configure stores the frame
// handler and a context object on its own thread, deliver then runs frames there, and release
// drops the handler.
FakeCameraSource::FakeCameraSource() = default;

FakeCameraSource::~FakeCameraSource()
{
    // The camera queue's thread has ended by now, so nothing runs on this object any more.
    delete cameraThreadContext;
}

void FakeCameraSource::setAuthorization(Authorization value)
{
    std::lock_guard guard(lock);
    authorizationAnswer = value;
}

void FakeCameraSource::setConfiguration(Configuration value)
{
    std::lock_guard guard(lock);
    configurationAnswer = value;
}

void FakeCameraSource::scriptConfigurations(std::vector<Configuration> answers)
{
    std::lock_guard guard(lock);
    scriptedConfigurations = std::move(answers);
}

void FakeCameraSource::setStartsRunning(bool value)
{
    std::lock_guard guard(lock);
    startsRunning = value;
}

QStringList FakeCameraSource::calls() const
{
    std::lock_guard guard(lock);
    return recorded;
}

int FakeCameraSource::pendingAccessRequests() const
{
    std::lock_guard guard(lock);
    return int(accessRequests.size());
}

void FakeCameraSource::answerAccess(bool granted)
{
    // The callback is moved out and run after the lock is gone, so it may call back into this
    // object without deadlocking. With no open request nothing happens.
    std::function<void(bool)> done;
    {
        std::lock_guard guard(lock);
        if (accessRequests.empty())
            return;
        done = std::move(accessRequests.front());
        accessRequests.erase(accessRequests.begin());
    }
    done(granted);
}

void FakeCameraSource::holdNextConfigure()
{
    std::lock_guard guard(lock);
    holdConfigure = true;
}

bool FakeCameraSource::isConfiguring() const
{
    std::lock_guard guard(lock);
    return configuring;
}

void FakeCameraSource::finishConfigure()
{
    {
        std::lock_guard guard(lock);
        holdConfigure = false;
    }
    // The flag is cleared under the lock before notifying, so the waiting configure sees it when
    // it rechecks its condition.
    configureGate.notify_all();
}

bool FakeCameraSource::deliver(const QVideoFrame& frame)
{
    FrameHandler frames;
    QObject* context = nullptr;
    {
        std::lock_guard guard(lock);
        frames = handler;
        context = cameraThreadContext;
    }
    if (!frames || !context)
        return false;
    // Blocking until the handler returns keeps the by-reference captures valid. The calling thread
    // must not be the context's own, or it would wait for itself, and the context's thread must
    // run an event loop.
    QMetaObject::invokeMethod(
        context, [&] { frames(frame); }, Qt::BlockingQueuedConnection);
    return true;
}

QVideoFrame FakeCameraSource::frame(QSize size)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    if (frame.map(QVideoFrame::WriteOnly)) {
        std::fill_n(frame.bits(0), frame.mappedBytes(0), uchar(0x80));
        frame.unmap();
    }
    return frame;
}

CameraSource::Authorization FakeCameraSource::authorization()
{
    // record takes the same mutex, so it has to finish before this method locks it.
    record(QStringLiteral("authorization"));
    std::lock_guard guard(lock);
    return authorizationAnswer;
}

void FakeCameraSource::requestAccess(std::function<void(bool granted)> done)
{
    record(QStringLiteral("requestAccess"));
    std::lock_guard guard(lock);
    accessRequests.push_back(std::move(done));
}

CameraSource::Configuration FakeCameraSource::configure(FrameHandler frames)
{
    record(QStringLiteral("configure"));
    std::unique_lock guard(lock);
    configuring = true;
    // Waiting releases the mutex, so isConfiguring can report true and finishConfigure can get in
    // meanwhile.
    configureGate.wait(guard, [this] { return !holdConfigure; });
    configuring = false;
    Configuration answer = configurationAnswer;
    // Scripted answers are used up first: with two scripted, the third call gets
    // configurationAnswer.
    if (!scriptedConfigurations.empty()) {
        answer = scriptedConfigurations.front();
        scriptedConfigurations.erase(scriptedConfigurations.begin());
    }
    if (answer != Configuration::configured)
        return answer;
    // A QObject belongs to the thread that creates it, so it is made here rather than in the
    // constructor; release keeps it for the next configuration.
    if (!cameraThreadContext)
        cameraThreadContext = new QObject;
    handler = std::move(frames);
    attached = true;
    return answer;
}

bool FakeCameraSource::startRunning()
{
    record(QStringLiteral("start"));
    std::lock_guard guard(lock);
    // Starting succeeds only after a successful configure; after release it fails until the source
    // is configured again.
    sessionRunning = attached && startsRunning;
    return sessionRunning;
}

void FakeCameraSource::release()
{
    record(QStringLiteral("release"));
    std::lock_guard guard(lock);
    handler = nullptr;
    attached = false;
    sessionRunning = false;
}

bool FakeCameraSource::holdsCamera() const
{
    std::lock_guard guard(lock);
    return attached || sessionRunning;
}

void FakeCameraSource::record(const QString& call)
{
    std::lock_guard guard(lock);
    recorded.append(call);
}
