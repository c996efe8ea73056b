// SPDX-License-Identifier: Apache-2.0

// The whole gesture path on a real camera stream: the session's PipeWire camera is replaced by one that plays
// drawn hands, and the engine reads it through Qt Multimedia and the hand-pose models.
#include "Support/Gesture/DrawnHand.h"
#include "Support/Gesture/EngineReports.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikGesture/linux/OnnxHandPoseDetector.h"
#include "ZorvikGesture/linux/QtCameraSource.h"
#include "ZorvikKit/Env.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/types.h>

#include <atomic>
#include <csignal>

namespace {

// Minutes, not seconds: on a loaded machine the detector may see only a few frames a second.
constexpr int patience = 120000;

// The detector, counting the frames it is given.
class CountingDetector final : public HandPoseDetector {
public:
    explicit CountingDetector(std::shared_ptr<HandPoseDetector> inner)
        : inner(std::move(inner))
    {
    }
    bool isAvailable() const override { return inner->isAvailable(); }
    QString unavailableReason() const override { return inner->unavailableReason(); }
    std::optional<std::vector<Observation>> detect(const QVideoFrame& frame) override
    {
        ++count;
        return inner->detect(frame);
    }
    int detections() const { return count; }

private:
    std::shared_ptr<HandPoseDetector> inner;
    std::atomic<int> count {0};
};

QString pipeWireNodes()
{
    QProcess list;
    list.start("pw-cli", {"ls", "Node"});
    list.waitForFinished(30000);
    return QString::fromUtf8(list.readAllStandardOutput());
}

// A PipeWire camera that plays one picture over and over at 15 frames a second, 640×480 YUY2 like the session's
// test pattern. The picture is read from a file for every frame, so replacing the file changes what it shows.
class DrawnCamera {
public:
    explicit DrawnCamera(const QString& folder)
        : picture(QDir(folder).filePath("picture.bgrx"))
    {
    }
    ~DrawnCamera()
    {
        if (producer.state() != QProcess::NotRunning) {
            producer.terminate();
            if (!producer.waitForFinished(10000))
                producer.kill();
        }
    }

    bool show(const QImage& image)
    {
        const QImage frame = image.convertToFormat(QImage::Format_RGB32);
        QSaveFile file(picture);
        if (frame.size() != QSize(640, 480) || !file.open(QIODevice::WriteOnly))
            return false;
        for (int y = 0; y < frame.height(); ++y)
            file.write(reinterpret_cast<const char*>(frame.constScanLine(y)), qint64(frame.width()) * 4);
        return file.commit();
    }

    void start()
    {
        // The PipeWire sink must not offer its own buffer pool upstream, or the stream stops after a few frames.
        producer.setProcessChannelMode(QProcess::ForwardedChannels);
        producer.start("gst-launch-1.0",
            {"-q", "multifilesrc", "location=" + picture, "loop=true", "!", "rawvideoparse", "use-sink-caps=false",
                "format=bgrx", "width=640", "height=480", "framerate=15/1", "!", "videoconvert", "!",
                "video/x-raw,format=YUY2", "!", "identity", "drop-allocation=true", "!", "pipewiresink", "mode=provide",
                "client-name=ZorvikDrawnCamera",
                "stream-properties=props,media.class=Video/Source,node.description=DrawnHandCamera,media.role=Camera"});
    }
    bool isRunning() const { return producer.state() == QProcess::Running; }

private:
    QString picture;
    QProcess producer;
};

} // namespace

class HandCameraSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theEngineSeesAHandOnTheCamera()
    {
        if (!QFile::exists(OnnxHandPoseDetector::builtModelFolder() + "/hand-models.stamp"))
            QSKIP("the hand-pose models were not built: the build could not fetch or convert them (see its warning)");

        // The session's test pattern goes, so that the drawn camera is the only one there is.
        const pid_t pattern = pid_t(Env::string("ZORVIK_CAMERA_PID").toLongLong());
        QVERIFY(pattern > 0);
        QCOMPARE(::kill(pattern, SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!pipeWireNodes().contains("TestCamera"), patience);

        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        DrawnCamera camera(folder.path());
        // A hand 200 pixels long, a little way from the camera, as in the detector's own tests.
        const auto hand = [](const QString& fingers) {
            return DrawnHand::draw(fingers, {640, 480}, {320, 260}, 200).image;
        };
        QVERIFY(camera.show(DrawnHand::wall()));
        camera.start();
        QTRY_VERIFY_WITH_TIMEOUT(pipeWireNodes().contains("DrawnHandCamera"), patience);

        auto detector = std::make_shared<CountingDetector>(
            std::make_shared<OnnxHandPoseDetector>(OnnxHandPoseDetector::builtModelFolder()));
        auto engine = HandGestureEngine::create({std::make_shared<QtCameraSource>(), detector});
        auto events = std::make_shared<EngineReports>();
        engine->onGestureBegan([events](Gesture gesture) { events->add('+' + rawValue(gesture)); });
        engine->onGestureEnded([events](Gesture gesture) { events->add('-' + rawValue(gesture)); });
        engine->onError([events](const QString& sentence) { events->add("error " + sentence); });
        engine->start();
        QTRY_VERIFY_WITH_TIMEOUT(detector->detections() >= 3, patience);
        QVERIFY2(events->all().isEmpty(), qPrintable(events->all().join(", ")));
        QVERIFY(camera.isRunning());

        // Each picture stays until the debouncing has reported it, however slowly the frames come.
        QElapsedTimer timer;
        timer.start();
        const int detectionsBefore = detector->detections();
        const auto showUntil = [&](const QImage& picture, const QStringList& expected) {
            QVERIFY(camera.show(picture));
            QTRY_VERIFY2_WITH_TIMEOUT(
                events->all().size() >= expected.size(), qPrintable(events->all().join(", ")), patience);
            QCOMPARE(events->all(), expected);
        };
        showUntil(hand("eeeee"), {"+openPalm"});
        if (QTest::currentTestFailed())
            return;
        showUntil(hand("fffff"), {"+openPalm", "+fist", "-openPalm"});
        if (QTest::currentTestFailed())
            return;
        showUntil(hand("pfeff"), {"+openPalm", "+fist", "-openPalm", "+pinch", "-fist"});
        if (QTest::currentTestFailed())
            return;
        showUntil(DrawnHand::wall(), {"+openPalm", "+fist", "-openPalm", "+pinch", "-fist", "-pinch"});
        if (QTest::currentTestFailed())
            return;
        const double seconds = timer.elapsed() / 1000.0;
        qInfo("%d frames detected in %.1f s (%.1f a second)", detector->detections() - detectionsBefore, seconds,
            (detector->detections() - detectionsBefore) / seconds);
        QVERIFY(engine->isRunning());
        QVERIFY(camera.isRunning());

        engine->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!engine->holdsCamera(), patience);
    }
};

QTEST_MAIN(HandCameraSessionTests)
#include "HandCameraSessionTests.moc"
