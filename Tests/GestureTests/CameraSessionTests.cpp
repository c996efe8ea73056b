// SPDX-License-Identifier: Apache-2.0

// The gesture engine on the session's virtual camera (a solid #3366cc test pattern through PipeWire), read by
// Qt Multimedia's GStreamer back end.
#include "Support/Gesture/EngineReports.h"
#include "Support/Gesture/FakeHandPoseDetector.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikGesture/linux/OnnxHandPoseDetector.h"
#include "ZorvikGesture/linux/QtCameraSource.h"
#include "ZorvikKit/Env.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/types.h>

#include <atomic>
#include <csignal>

namespace {

// The luma of a frame's centre, for the packed YUV layout the virtual camera sends; -1 for anything else.
int centreLuma(const QVideoFrame& delivered)
{
    QVideoFrame frame(delivered);
    if (frame.pixelFormat() != QVideoFrameFormat::Format_YUYV || !frame.map(QVideoFrame::ReadOnly))
        return -1;
    const qsizetype offset = qsizetype(frame.bytesPerLine(0)) * (frame.height() / 2) + (frame.width() / 2) * 2;
    const int luma = offset < frame.mappedBytes(0) ? frame.bits(0)[offset] : -1;
    frame.unmap();
    return luma;
}

struct CameraRig {
    std::shared_ptr<FakeHandPoseDetector> detector = std::make_shared<FakeHandPoseDetector>();
    std::shared_ptr<HandGestureEngine> engine
        = HandGestureEngine::create({std::make_shared<QtCameraSource>(), detector});
    std::shared_ptr<EngineReports> reports = std::make_shared<EngineReports>();
    std::shared_ptr<std::atomic<int>> luma = std::make_shared<std::atomic<int>>(-1);

    CameraRig()
    {
        detector->setInspector([luma = luma](const QVideoFrame& frame) { *luma = centreLuma(frame); });
        engine->onGestureBegan([reports = reports](Gesture gesture) { reports->add('+' + rawValue(gesture)); });
        engine->onError([reports = reports](const QString& sentence) { reports->add("error " + sentence); });
    }
};

} // namespace

class CameraSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theVirtualCameraIsThere()
    {
        QVERIFY(Env::isSet("ZORVIK_CAMERA_PID"));
        QtCameraSource camera;
        QCOMPARE(camera.authorization(), CameraSource::Authorization::authorized);
        QVERIFY(!camera.holdsCamera());
    }

    void withoutAModelTheCameraStaysClosed()
    {
        QTemporaryDir noModels;
        auto engine = HandGestureEngine::create(
            {std::make_shared<QtCameraSource>(), std::make_shared<OnnxHandPoseDetector>(noModels.path())});
        auto reports = std::make_shared<EngineReports>();
        engine->onError([reports](const QString& sentence) { reports->add(sentence); });
        engine->start();
        QTRY_COMPARE(reports->all(),
            QStringList {"hand-pose detection is not available (no hand-pose model is installed on this system)"});
        QVERIFY(!engine->isRunning());
        QVERIFY(!engine->holdsCamera());
        engine->stop();
        QVERIFY(!engine->holdsCamera());
        QCOMPARE(reports->all().size(), 1);
    }

    // One function, because the virtual camera's producer (GStreamer's PipeWire sink) loses buffers each time a
    // reader leaves and stalls after a few readers: the camera is opened once while it lives.
    void framesReachTheDetectorUntilTheCameraVanishes()
    {
        CameraRig rig;
        rig.engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(rig.detector->detections() >= 5, 60000);
        QCOMPARE(rig.detector->lastFrameSize(), QSize(640, 480));
        // #3366cc has a luma of about 100 in video range.
        QVERIFY2(std::abs(*rig.luma - 100) <= 8, qPrintable(QString::number(*rig.luma)));
        QVERIFY(rig.engine->isRunning());
        QVERIFY(rig.engine->holdsCamera());
        // A test pattern shows no hand.
        QVERIFY(rig.reports->all().isEmpty());

        // The camera goes away while it delivers: frames stop, and nothing else happens.
        const pid_t producer = pid_t(Env::string("ZORVIK_CAMERA_PID").toLongLong());
        QVERIFY(producer > 0);
        QCOMPARE(::kill(producer, SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(::kill(producer, 0) != 0, 10000);
        QVERIFY(rig.engine->isRunning());
        QVERIFY(rig.reports->all().isEmpty());

        // The dead camera is let go of without a crash or a wait, and a new start ends in a sentence or a held
        // session, never in a hang.
        rig.engine->stop();
        QVERIFY(!rig.engine->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.engine->holdsCamera(), 10000);
        rig.engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.reports->all().isEmpty() || rig.engine->holdsCamera(), 30000);
        // Starting a camera that is still listed but gone takes the media framework about half a minute to give
        // up; the stop's release follows it on the camera queue, and nobody else waits.
        rig.engine->stop();
        QVERIFY(!rig.engine->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!rig.engine->holdsCamera(), 60000);
        QVERIFY(rig.reports->all().size() <= 1);
    }
};

QTEST_MAIN(CameraSessionTests)
#include "CameraSessionTests.moc"
