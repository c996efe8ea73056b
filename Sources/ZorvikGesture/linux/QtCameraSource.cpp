#include "ZorvikGesture/linux/QtCameraSource.h"

#include <QCameraDevice>
#include <QCameraFormat>
#include <QMediaDevices>

namespace {

const QSize preferredResolution(640, 480);

QCameraDevice chooseDevice()
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    return inputs.isEmpty() ? QMediaDevices::defaultVideoInput() : inputs.first();
}

} // namespace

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
    const QCameraDevice device = chooseDevice();
    if (device.isNull())
        return Configuration::noDevice;
    camera = std::make_unique<QCamera>(device);
    if (camera->error() != QCamera::NoError || !camera->isAvailable()) {
        release();
        return Configuration::cannotOpen;
    }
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
    if (session->camera() != camera.get() || session->videoSink() != sink.get()) {
        release();
        return Configuration::rejected;
    }
    handler = std::move(frames);
    // The sink lives on this thread, so frames reach the handler here whichever thread the back end emits on.
    QObject::connect(
        sink.get(), &QVideoSink::videoFrameChanged, sink.get(), [this](const QVideoFrame& frame) { deliver(frame); });
    holding = true;
    return Configuration::configured;
}

bool QtCameraSource::startRunning()
{
    if (!camera)
        return false;
    // The first buffer of a PipeWire stream can lose its memory when the stream settles its buffers right after
    // it, while the frame still refers to it; reading it then faults. Later frames are stable.
    framesToSkip = 1;
    camera->start();
    return camera->isActive();
}

void QtCameraSource::deliver(const QVideoFrame& frame)
{
    if (framesToSkip > 0) {
        --framesToSkip;
        return;
    }
    if (handler)
        handler(frame);
}

void QtCameraSource::release()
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
    handler = nullptr;
    holding = false;
}

bool QtCameraSource::holdsCamera() const
{
    return holding;
}
