// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/linux/QtCameraSource.h"

#include "ZorvikKit/Log.h"

#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaDevices>
#include <QMetaObject>

namespace {

const QSize preferredResolution(640, 480);

QCameraDevice chooseDevice()
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    return inputs.isEmpty() ? QMediaDevices::defaultVideoInput() : inputs.first();
}

} // namespace

QtCameraSource::QtCameraSource()
    : reader(QStringLiteral("com.zorvik.gesture.camera.reader"))
{
}

QtCameraSource::~QtCameraSource()
{
    release();
}

CameraSource::Authorization QtCameraSource::authorization()
{
    // The desktop asks no permission for a camera. A missing camera is found when the session is configured, so
    // that the user hears that there is no camera rather than advice about a permission that does not exist.
    return Authorization::authorized;
}

void QtCameraSource::requestAccess(std::function<void(bool granted)> done)
{
    done(true);
}

CameraSource::Configuration QtCameraSource::configure(FrameHandler frames)
{
    release();
    // Frames are taken on this thread, through an object that lives here: once it is gone, a wake that is still
    // on its way is dropped.
    receiver = std::make_unique<QObject>();
    relay = std::make_shared<NewestFrameRelay>([target = receiver.get(), this] {
        QMetaObject::invokeMethod(
            target, [this] { deliverNewest(); }, Qt::QueuedConnection);
    });
    Configuration outcome = Configuration::rejected;
    reader.sync([&] { outcome = configureOnReader(relay); });
    if (outcome != Configuration::configured) {
        release();
        return outcome;
    }
    handler = std::move(frames);
    holding = true;
    return outcome;
}

CameraSource::Configuration QtCameraSource::configureOnReader(const std::shared_ptr<NewestFrameRelay>& frames)
{
    const QCameraDevice device = chooseDevice();
    if (device.isNull())
        return Configuration::noDevice;
    camera = std::make_unique<QCamera>(device);
    if (camera->error() != QCamera::NoError || !camera->isAvailable())
        return Configuration::cannotOpen;
    // 640×480 when the camera offers it, at its highest frame rate; otherwise the camera's own choice.
    QCameraFormat chosen;
    for (const QCameraFormat& format : device.videoFormats())
        if (format.resolution() == preferredResolution
            && (chosen.isNull() || format.maxFrameRate() > chosen.maxFrameRate()))
            chosen = format;
    if (!chosen.isNull())
        camera->setCameraFormat(chosen);

    session = std::make_unique<QMediaCaptureSession>();
    sink = std::make_unique<QVideoSink>();
    session->setCamera(camera.get());
    session->setVideoSink(sink.get());
    if (session->camera() != camera.get() || session->videoSink() != sink.get())
        return Configuration::rejected;
    // Whichever thread the back end emits on, the frame only changes hands here.
    QObject::connect(
        sink.get(), &QVideoSink::videoFrameChanged, sink.get(),
        [frames](const QVideoFrame& frame) { frames->offer(frame); }, Qt::DirectConnection);
    return Configuration::configured;
}

bool QtCameraSource::startRunning()
{
    if (!camera)
        return false;
    // The first buffer of a PipeWire stream can lose its memory when the stream settles its buffers right after
    // it, while the frame still refers to it; reading it then faults. Later frames are stable.
    framesToSkip = 1;
    bool active = false;
    reader.sync([&] {
        camera->start();
        active = camera->isActive();
    });
    return active;
}

void QtCameraSource::deliverNewest()
{
    const std::optional<QVideoFrame> frame = relay ? relay->take() : std::nullopt;
    if (!frame)
        return;
    if (framesToSkip > 0) {
        --framesToSkip;
        return;
    }
    if (handler)
        handler(*frame);
}

void QtCameraSource::release()
{
    if (relay) {
        relay->close();
        if (relay->offered() > 0)
            Log::write(
                QStringLiteral("[ZorvikGesture] camera closed: %1 frames, %2 dropped while the detector was busy")
                    .arg(relay->offered())
                    .arg(relay->dropped()));
    }
    reader.sync([this] { releaseOnReader(); });
    relay.reset();
    receiver.reset();
    handler = nullptr;
    holding = false;
}

void QtCameraSource::releaseOnReader()
{
    if (sink)
        QObject::disconnect(sink.get(), nullptr, nullptr, nullptr);
    if (camera && camera->isActive())
        camera->stop();
    // The objects go without being detached from the session first: detaching tears a PipeWire stream down
    // through a path that crashes inside libpipewire once the camera has gone away.
    session.reset();
    sink.reset();
    camera.reset();
}

bool QtCameraSource::holdsCamera() const
{
    return holding;
}
