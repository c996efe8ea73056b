// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/FakeCameraSource.h"
#include "Support/Gesture/FakeHandPoseDetector.h"
#include "Support/Gesture/HandShapes.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikKit/ManualClock.h"

#include <QTest>
#include <QThread>

#include <limits>

using namespace HandShapes;
using namespace std::chrono_literals;
using Authorization = CameraSource::Authorization;
using Configuration = CameraSource::Configuration;

namespace {

// Drives a gesture engine through whole camera sessions with a scripted camera, a scripted
// detector and a clock moved by hand. A typical test builds a rig whose handlers write into one
// log, starts the engine, queues detector results, delivers frames and compares the log and the
// camera's recorded calls with exact lists. Starting and stopping finish on other threads, so
// their results are polled, while a frame's effects are compared as soon as its delivery returns.
// Counts of frames decide the outcome: a gesture begins on its fourth sighting and ends on its
// fifth miss.
const QString cameraQueue = QStringLiteral("com.zorvik.gesture.camera");

// What the engine reported, in order, from whichever thread: "+openPalm", "-pinch", "drag 5.6,0",
// "error <sentence>", each with the name of the thread it came on.
class EventLog {
public:
    // Text and thread name are appended under one lock, so entry i of one list belongs to entry i
    // of the other even when two threads report at once. The name is that of the calling thread,
    // so the engine's handlers must call this directly.
    void add(const QString& event)
    {
        std::lock_guard guard(lock);
        events.append(event);
        threads.append(QThread::currentThread()->objectName());
    }
    // Returns a copy taken under the lock, so a test can compare it while the camera queue goes on
    // adding.
    QStringList lines() const
    {
        std::lock_guard guard(lock);
        return events;
    }
    // Locks separately from lines(), so compare the two lists only once the expected events have
    // arrived; before that one may be longer than the other.
    QStringList threadNames() const
    {
        std::lock_guard guard(lock);
        return threads;
    }

private:
    // Mutable because the const readers have to lock as well.
    mutable std::mutex lock;
    QStringList events;
    QStringList threads;
};

// An engine over a fake camera and a fake detector, on a manual clock.
struct Rig {
    // Members are built in this order and destroyed in reverse. The engine stands last because its
    // initialiser uses the clock, the camera and the detector.
    ManualClock clock;
    // Shared with the engine, so a test can script the fake while the engine runs and still read
    // its calls after engine.reset().
    std::shared_ptr<FakeCameraSource> camera = std::make_shared<FakeCameraSource>();
    std::shared_ptr<FakeHandPoseDetector> detector = std::make_shared<FakeHandPoseDetector>();
    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<HandGestureEngine> engine = HandGestureEngine::create({camera, detector}, clock);

    Rig()
    {
        // The handlers capture the log's shared pointer and not the rig, so a call from another
        // thread finds a living log whatever happens to the rig.
        engine->onGestureBegan([log = log](Gesture gesture) { log->add('+' + rawValue(gesture)); });
        engine->onGestureEnded([log = log](Gesture gesture) { log->add('-' + rawValue(gesture)); });
        // Six significant digits hide the rounding of binary fractions: a drag of
        // 5.600000000000005 is logged as 5.6, so tests can compare whole strings.
        engine->onPinchDrag([log = log](qreal dx, qreal dy) {
            log->add(QStringLiteral("drag %1,%2").arg(QString::number(dx, 'g', 6), QString::number(dy, 'g', 6)));
        });
        engine->onError([log = log](const QString& sentence) { log->add("error " + sentence); });
    }

    // Starts the engine and waits until the camera session runs.
    bool startRunning()
    {
        // A rig can be started more than once and the list keeps the earlier calls, so the wait is
        // for one more "start" than before. When none comes within the default time of qWaitFor,
        // the result is false.
        const auto starts = camera->calls().count("start");
        engine->start();
        return QTest::qWaitFor([&] { return camera->calls().count("start") > starts; }) && engine->isRunning();
    }

    // One frame, 70 ms after the previous one, in which the detector finds `hand` (or nothing when empty).
    bool show(const HandLandmarks& hand, std::chrono::milliseconds after = 70ms)
    {
        // The result is queued before the frame goes out, because the detector is asked while the
        // frame is being delivered.
        if (hand.empty())
            detector->pushNoHand();
        else
            detector->pushHand(hand);
        // The default of 70 ms is just over a fifteenth of a second (66.7 ms), so the engine's
        // rate limit lets the frame through. A shorter step makes a frame that the engine skips.
        clock.advance(after);
        // False when the camera does not take the frame, as before a start or after a release.
        // Tests read the log and the detection count straight after this call, so it must not
        // return before the frame has been handled.
        return camera->deliver(FakeCameraSource::frame());
    }

    // Gives up at the first frame the camera does not take, so after a false result fewer than
    // `times` frames may have been shown.
    bool showEach(const HandLandmarks& hand, int times)
    {
        for (int i = 0; i < times; ++i)
            if (!show(hand))
                return false;
        return true;
    }
};

// Turns "configure start" into a list of two entries, to be compared with the camera's recorded
// calls, where both order and repeats count.
QStringList calls(const QString& spaced)
{
    return spaced.split(' ', Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs each private slot as a test; one ending in _data fills a table, and its namesake
// then runs once for each row. The class has no fields, so tests share no state through it and
// their order does not matter.
class HandGestureEngineTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startingTwiceStartsOnce()
    {
        Rig rig;
        QVERIFY(!rig.engine->isRunning());
        QVERIFY(rig.camera->calls().isEmpty());
        rig.engine->start();
        // The second start may arrive while the first is still under way. It must add no calls of
        // its own, so the list below holds one authorization, one configure and one start.
        rig.engine->start();
        QTRY_COMPARE(rig.camera->calls(), calls("authorization configure start"));
        QVERIFY(rig.engine->isRunning());
        QVERIFY(rig.engine->holdsCamera());
        QVERIFY(rig.log->lines().isEmpty());
    }

    // The granted column has an effect only in the notDetermined rows, where the camera is really
    // asked. For the other two rows permission() gives no answer at all.
    void permission_data()
    {
        QTest::addColumn<Authorization>("authorization");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("running");

        QTest::newRow("authorized") << Authorization::authorized << true << calls("authorization configure start")
                                    << true;
        QTest::newRow("refused") << Authorization::denied << false << calls("authorization") << false;
        QTest::newRow("asked and granted")
            << Authorization::notDetermined << true << calls("authorization requestAccess configure start") << true;
        QTest::newRow("asked and denied")
            << Authorization::notDetermined << false << calls("authorization requestAccess") << false;
    }

    void permission()
    {
        QFETCH(Authorization, authorization);
        QFETCH(bool, granted);
        // The fetched list hides the calls() helper for the rest of this function.
        QFETCH(QStringList, calls);
        QFETCH(bool, running);
        Rig rig;
        rig.camera->setAuthorization(authorization);
        rig.engine->start();
        if (authorization == Authorization::notDetermined) {
            // The request has to reach the fake before it can be answered. While the answer is
            // awaited the engine already counts as running, although no session has been
            // configured.
            QTRY_COMPARE(rig.camera->pendingAccessRequests(), 1);
            QVERIFY(rig.engine->isRunning());
            rig.camera->answerAccess(granted);
        }
        if (running) {
            QTRY_COMPARE(rig.camera->calls(), calls);
            QVERIFY(rig.log->lines().isEmpty());
        } else {
            // Only the error shows that the refusal has been dealt with, so it is waited for. The
            // calls, which stop short of configure, can then be compared at once.
            QTRY_COMPARE(rig.log->lines(), QStringList {"error " + HandGestureEngine::accessRefusedSentence()});
            QCOMPARE(rig.camera->calls(), calls);
            // Never on the camera queue: the answer comes where the permission was asked.
            QVERIFY(rig.log->threadNames().front() != cameraQueue);
        }
        QCOMPARE(rig.engine->isRunning(), running);
    }

    void anAnswerAfterAStopIsIgnored()
    {
        Rig rig;
        rig.camera->setAuthorization(Authorization::notDetermined);
        rig.engine->start();
        QTRY_COMPARE(rig.camera->pendingAccessRequests(), 1);
        rig.engine->stop();
        // Checked without waiting: stop() clears the running state before it returns, while the
        // release of the camera may come later and is polled for below.
        QVERIFY(!rig.engine->isRunning());
        rig.camera->answerAccess(true);
        // The late grant leads to neither configure nor start. The release belongs to the stop and
        // is recorded although no session had been configured.
        QTRY_COMPARE(rig.camera->calls(), calls("authorization requestAccess release"));
        QVERIFY(!rig.engine->isRunning());
        QVERIFY(rig.log->lines().isEmpty());
    }

    // The three failed configurations leave the camera free. A session that was configured but
    // does not run keeps hold of it, so only the last row expects holdsCamera to be true.
    void cameraFailures_data()
    {
        QTest::addColumn<Configuration>("configuration");
        QTest::addColumn<bool>("startsRunning");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<bool>("holdsCamera");

        QTest::newRow("no camera") << Configuration::noDevice << true << HandGestureEngine::noCameraSentence() << false;
        QTest::newRow("camera busy") << Configuration::cannotOpen << true << HandGestureEngine::cannotOpenSentence()
                                     << false;
        QTest::newRow("session refuses it")
            << Configuration::rejected << true << HandGestureEngine::sessionRejectedSentence() << false;
        QTest::newRow("session does not run")
            << Configuration::configured << false << HandGestureEngine::sessionFailedSentence() << true;
    }

    void cameraFailures()
    {
        QFETCH(Configuration, configuration);
        QFETCH(bool, startsRunning);
        QFETCH(QString, sentence);
        QFETCH(bool, holdsCamera);
        Rig rig;
        rig.camera->setConfiguration(configuration);
        rig.camera->setStartsRunning(startsRunning);
        rig.engine->start();
        // The whole log is compared, so each failure must be told exactly once. The thread check
        // after it shows that these errors come on the camera queue, unlike a refused permission.
        QTRY_COMPARE(rig.log->lines(), QStringList {"error " + sentence});
        QCOMPARE(rig.log->threadNames(), QStringList {cameraQueue});
        QVERIFY(!rig.engine->isRunning());
        QCOMPARE(rig.engine->holdsCamera(), holdsCamera);
        // Frames of a session that holds the camera but was not started count for nothing.
        QVERIFY(!rig.show(hand("eeeee")) || rig.detector->detections() == 0);
    }

    // The other tests compare errors with whatever these functions return, so a changed wording of
    // one of these five sentences shows up only here.
    void theSentencesAreTheUsersOwn()
    {
        QCOMPARE(HandGestureEngine::accessRefusedSentence(),
            QStringLiteral("the camera refused to open — check that your user may use it (the video group) and that "
                           "no other app holds it, then start again"));
        QCOMPARE(HandGestureEngine::noCameraSentence(), QStringLiteral("no camera was found on this computer"));
        QCOMPARE(HandGestureEngine::cannotOpenSentence(),
            QStringLiteral("the camera could not be opened (in use by another app?)"));
        QCOMPARE(HandGestureEngine::sessionRejectedSentence(),
            QStringLiteral("the capture session rejected the camera input/output"));
        QCOMPARE(HandGestureEngine::sessionFailedSentence(), QStringLiteral("the capture session failed to start"));
    }

    void aFailedSessionIsOnlyStartedAgain()
    {
        Rig rig;
        rig.camera->setStartsRunning(false);
        rig.engine->start();
        QTRY_COMPARE(rig.log->lines().size(), 1);
        QVERIFY(rig.engine->holdsCamera());
        rig.camera->setStartsRunning(true);
        QVERIFY(rig.startRunning());
        // The second start asks about the permission again but skips configure, because the
        // session that failed to run is still held.
        QCOMPARE(rig.camera->calls(), calls("authorization configure start authorization start"));
        // After a stop the session is emptied, so the next start configures it afresh.
        rig.engine->stop();
        // The release finishes some time after stop() returns. Waiting for it puts "release"
        // before the next "authorization" in the list compared below.
        QTRY_VERIFY(!rig.engine->holdsCamera());
        QVERIFY(rig.startRunning());
        QCOMPARE(rig.camera->calls(),
            calls("authorization configure start authorization start release authorization configure start"));
    }

    void startStopStartDropsTheFirstStartsWork_data()
    {
        QTest::addColumn<Configuration>("firstConfiguration");
        QTest::addColumn<QStringList>("errors");

        QTest::newRow("the first configuration succeeds") << Configuration::configured << QStringList {};
        QTest::newRow("the first configuration fails")
            << Configuration::noDevice << QStringList {"error " + HandGestureEngine::noCameraSentence()};
    }

    void startStopStartDropsTheFirstStartsWork()
    {
        QFETCH(Configuration, firstConfiguration);
        QFETCH(QStringList, errors);
        Rig rig;
        // Only the first configuration is scripted. The second start gets the fake's usual result,
        // which succeeds in both rows.
        rig.camera->scriptConfigurations({firstConfiguration});
        rig.camera->holdNextConfigure();
        rig.engine->start();
        // The first configure must be seen under way before the stop; otherwise the first start
        // could be dropped before it configures, and the case under test would not arise.
        QTRY_VERIFY(rig.camera->isConfiguring());
        rig.engine->stop();
        rig.engine->start();
        // The second authorization shows that the second start has passed its first step while the
        // first configure is still held open. Letting go only now fixes the order compared below,
        // with the second authorization ahead of the release.
        QTRY_COMPARE(rig.camera->calls().count("authorization"), 2);
        rig.camera->finishConfigure();
        // The first start's session is neither started nor kept: the stop's release empties it and the second
        // start configures again.
        QTRY_COMPARE(rig.camera->calls(), calls("authorization configure authorization release configure start"));
        QCOMPARE(rig.log->lines(), errors);
        // A failure of the first start is still told, but only the second start's failures clear `running`.
        QVERIFY(rig.engine->isRunning());
        QVERIFY(rig.engine->holdsCamera());
    }

    void unavailableDetectionKeepsTheCameraClosed()
    {
        Rig rig;
        rig.detector->setUnavailable(QStringLiteral("no hand-pose model is installed"));
        // Each attempt is refused and reported anew, so two starts give two equal sentences. The
        // camera is not even asked about its permission.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            rig.engine->start();
            QTRY_COMPARE(rig.log->lines().size(), attempt);
            QVERIFY(!rig.engine->isRunning());
        }
        QCOMPARE(rig.log->lines(),
            QStringList(2, "error hand-pose detection is not available (no hand-pose model is installed)"));
        QVERIFY(rig.camera->calls().isEmpty());
        QVERIFY(!rig.engine->holdsCamera());
    }

    void atMostFifteenFramesASecond()
    {
        Rig rig;
        QVERIFY(rig.startRunning());
        QVERIFY(rig.show({}));
        QCOMPARE(rig.detector->detections(), 1);
        // 50 ms after the examined frame is too soon, so the count stays at 1. The next frame
        // comes 20 ms later and is examined, because the wait is measured from the last examined
        // frame (70 ms) and not from the last delivered one.
        QVERIFY(rig.show({}, 50ms));
        QCOMPARE(rig.detector->detections(), 1);
        QVERIFY(rig.show({}, 20ms));
        QCOMPARE(rig.detector->detections(), 2);
        // A fifteenth of a second is 66.67 ms, so 66 ms is still too soon and one millisecond more
        // is enough.
        QVERIFY(rig.show({}, 66ms));
        QCOMPARE(rig.detector->detections(), 2);
        QVERIFY(rig.show({}, 1ms));
        QCOMPARE(rig.detector->detections(), 3);
        QCOMPARE(rig.detector->lastFrameSize(), QSize(640, 480));
    }

    void gesturesAreReportedOnTheCameraQueue()
    {
        Rig rig;
        QVERIFY(rig.startRunning());
        QVERIFY(rig.showEach(hand("eeeee"), 4));
        QCOMPARE(rig.log->lines(), QStringList {"+openPalm"});
        QVERIFY(rig.showEach({}, 5));
        QCOMPARE(rig.log->lines(), (QStringList {"+openPalm", "-openPalm"}));
        QVERIFY(rig.showEach(pinching("eefff", 0.02), 4));
        // The fourth pinch frame begins the pinch without a drag. This fifth one lies 0.01 further
        // right, which is reported as a drag of 5.6.
        QVERIFY(rig.show(pinching("eefff", 0.02, {0.51, 0.8})));
        QCOMPARE(rig.log->lines(), (QStringList {"+openPalm", "-openPalm", "+pinch", "drag 5.6,0"}));
        QCOMPARE(rig.log->threadNames(), QStringList(4, cameraQueue));
    }

    void theDetectorSeesTheMirroredImage()
    {
        Rig rig;
        QVERIFY(rig.startRunning());
        // The wrist moves to the right in the camera image, so to the left in the engine's mirrored square.
        for (int i = 0; i < 4; ++i) {
            // A wrist and two tips 0.01 apart are enough for a pinch, but with no other joints
            // neither an open palm nor a fist is reported.
            rig.detector->push(std::vector {HandPoseDetector::Observation {
                std::vector<HandPoseDetector::RecognizedPoint> {{HandJoint::wrist, {0.5, 0.2}, 0.9f},
                    {HandJoint::thumbTip, {0.3, 0.5}, 0.9f}, {HandJoint::indexTip, {0.31, 0.5}, 0.9f}}}});
            rig.clock.advance(70ms);
            QVERIFY(rig.camera->deliver(FakeCameraSource::frame()));
        }
        // The tips stay where they were, so the drag follows the wrist alone. Its x goes from 0.5
        // to 0.51, mirrored 0.5 to 0.49, which gives -5.6; its y goes from 0.2 to 0.22, turned
        // over 0.8 to 0.78, which gives -11.2.
        rig.detector->push(std::vector {HandPoseDetector::Observation {
            std::vector<HandPoseDetector::RecognizedPoint> {{HandJoint::wrist, {0.51, 0.22}, 0.9f},
                {HandJoint::thumbTip, {0.3, 0.5}, 0.9f}, {HandJoint::indexTip, {0.31, 0.5}, 0.9f}}}});
        rig.clock.advance(70ms);
        QVERIFY(rig.camera->deliver(FakeCameraSource::frame()));
        QCOMPARE(rig.log->lines(), (QStringList {"+pinch", "drag -5.6,-11.2"}));
    }

    void aFailedDetectionIsNotAMiss()
    {
        Rig rig;
        QVERIFY(rig.startRunning());
        // This shape counts as a pinch as well as a fist, so two gestures begin here and both have
        // to end below.
        QVERIFY(rig.showEach(hand("fffff"), 4));
        QVERIFY(rig.showEach({}, 4));
        // Four misses have been counted, one short of the end. The three failures must not add to
        // them, or the gestures would end here, and must not clear them, or the single miss that
        // follows would be too few.
        for (int i = 0; i < 3; ++i) {
            rig.detector->pushFailure();
            rig.clock.advance(70ms);
            QVERIFY(rig.camera->deliver(FakeCameraSource::frame()));
        }
        QCOMPARE(rig.log->lines(), (QStringList {"+fist", "+pinch"}));
        QVERIFY(rig.show({}));
        QCOMPARE(rig.log->lines(), (QStringList {"+fist", "+pinch", "-fist", "-pinch"}));
    }

    void badInputIsDroppedQuietly()
    {
        Rig rig;
        QVERIFY(rig.startRunning());
        // Frames without pixels never reach the detector.
        for (const QVideoFrame& frame :
            {QVideoFrame(), FakeCameraSource::frame(QSize(0, 0)), FakeCameraSource::frame(QSize(640, 0))}) {
            // The clock moves on before each frame, so the rate limit cannot be what keeps the
            // detector from being asked.
            rig.clock.advance(70ms);
            QVERIFY(rig.camera->deliver(frame));
        }
        QCOMPARE(rig.detector->detections(), 0);

        // A hand with joints at no place: those joints count as not seen, and the pointer is not spoiled.
        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        const qreal infinity = std::numeric_limits<qreal>::infinity();
        QVERIFY(rig.showEach(pinching("eefff", 0.02), 4));
        // The hand jumps to 0.55 but its wrist has no usable place, so no drag is reported and the
        // last good wrist stays the reference. The next frame is therefore measured from 0.5 to
        // 0.51 and gives 5.6, not a move back from 0.55.
        HandLandmarks lost = pinching("eefff", 0.02, {0.55, 0.8});
        lost[HandJoint::wrist] = QPointF(nan, 0.8);
        lost[HandJoint::middleTip] = QPointF(infinity, -infinity);
        QVERIFY(rig.show(lost));
        QVERIFY(rig.show(pinching("eefff", 0.02, {0.51, 0.8})));
        QCOMPARE(rig.log->lines(), (QStringList {"+pinch", "drag 5.6,0"}));

        // Confidences that are not numbers are no confidence at all.
        rig.detector->pushHand(hand("eeeee"), std::numeric_limits<float>::quiet_NaN());
        rig.clock.advance(70ms);
        QVERIFY(rig.camera->deliver(FakeCameraSource::frame()));
        // With no confidence that can reach the threshold the frame has no joints, so the log
        // keeps the two entries it had.
        QCOMPARE(rig.log->lines().size(), 2);
        QVERIFY(rig.engine->isRunning());
    }

    // A stored place is turned over in both axes: (0.2, 0.1) becomes (1 - 0.2, 1 - 0.1) = (0.8,
    // 0.9). The threshold of 0.3 itself still passes. A place outside the image is kept without
    // clamping, while one that is not finite drops the joint.
    void landmarks_data()
    {
        QTest::addColumn<float>("confidence");
        QTest::addColumn<QPointF>("location");
        QTest::addColumn<std::optional<QPointF>>("stored");

        QTest::newRow("confident") << 0.9f << QPointF(0.2, 0.1) << std::optional(QPointF(0.8, 0.9));
        QTest::newRow("exactly the threshold") << 0.3f << QPointF(0.25, 0.75) << std::optional(QPointF(0.75, 0.25));
        QTest::newRow("just under it") << 0.29f << QPointF(0.2, 0.1) << std::optional<QPointF>();
        QTest::newRow("confidence not a number")
            << std::numeric_limits<float>::quiet_NaN() << QPointF(0.2, 0.1) << std::optional<QPointF>();
        QTest::newRow("place not a number")
            << 0.9f << QPointF(std::numeric_limits<qreal>::quiet_NaN(), 0.1) << std::optional<QPointF>();
        QTest::newRow("place at infinity")
            << 0.9f << QPointF(0.2, std::numeric_limits<qreal>::infinity()) << std::optional<QPointF>();
        QTest::newRow("outside the image") << 1.0f << QPointF(1.5, -0.5) << std::optional(QPointF(-0.5, 1.5));
    }

    void landmarks()
    {
        QFETCH(float, confidence);
        QFETCH(QPointF, location);
        QFETCH(std::optional<QPointF>, stored);
        const HandLandmarks result = HandGestureEngine::landmarks(
            {std::vector<HandPoseDetector::RecognizedPoint> {{HandJoint::indexTip, location, confidence}}},
            HandGestureEngine::minimumJointConfidence);
        if (stored) {
            QCOMPARE(result.size(), std::size_t(1));
            QCOMPARE(result.at(HandJoint::indexTip), *stored);
        } else {
            QVERIFY(result.empty());
        }
    }

    void unreadablePointsGiveNoJoints()
    {
        // Points that are absent and a list without entries give the same empty result, so a
        // caller needs no separate case for either.
        QVERIFY(HandGestureEngine::landmarks({std::nullopt}, 0.3f).empty());
        QVERIFY(HandGestureEngine::landmarks({std::vector<HandPoseDetector::RecognizedPoint> {}}, 0.3f).empty());
    }

    void framesOutsideARunAreDropped()
    {
        Rig rig;
        QVERIFY(!rig.show(hand("eeeee")));
        QVERIFY(rig.startRunning());
        rig.engine->stop();
        QTRY_VERIFY(!rig.engine->holdsCamera());
        QVERIFY(!rig.show(hand("eeeee")));
        // Both frames came with a detector result waiting to be used, so a count of zero shows
        // that the detector was not asked.
        QCOMPARE(rig.detector->detections(), 0);
    }

    void aStopForgetsTheGestures()
    {
        Rig rig;
        QVERIFY(rig.startRunning());
        QVERIFY(rig.showEach(pinching("eeeee", 0.02), 4));
        QCOMPARE(rig.log->lines(), (QStringList {"+openPalm", "+pinch"}));
        rig.engine->stop();
        QTRY_VERIFY(!rig.engine->holdsCamera());
        QVERIFY(rig.startRunning());
        // Nothing ends on the stop, and afterwards a gesture needs four fresh sightings.
        QVERIFY(rig.showEach(pinching("eeeee", 0.02, {0.6, 0.8}), 3));
        // The hand was also moved by 0.1 for this run. Had the old pinch survived the stop, these
        // three frames would already have logged a drag.
        QCOMPARE(rig.log->lines().size(), 2);
        QVERIFY(rig.show(pinching("eeeee", 0.02, {0.6, 0.8})));
        QVERIFY(rig.show(pinching("eeeee", 0.02, {0.61, 0.8})));
        QCOMPARE(rig.log->lines(), (QStringList {"+openPalm", "+pinch", "+openPalm", "+pinch", "drag 5.6,0"}));
    }

    void aNewHandlerTakesOverAtTheNextFrame()
    {
        Rig rig;
        QVERIFY(rig.startRunning());
        QVERIFY(rig.showEach(hand("eeeee"), 3));
        auto other = std::make_shared<EventLog>();
        rig.engine->onGestureBegan([other](Gesture gesture) { other->add(rawValue(gesture)); });
        // The fourth sighting completes the three made under the old handler: changing a handler
        // does not restart the count, and only the new one is told.
        QVERIFY(rig.show(hand("eeeee")));
        QVERIFY(rig.log->lines().isEmpty());
        QCOMPARE(other->lines(), QStringList {"openPalm"});
    }

    void destroyingTheEngineReleasesTheCamera()
    {
        Rig rig;
        QVERIFY(rig.startRunning());
        // This was the test's only pointer to the engine, so reset() destroys it. The release is
        // compared without waiting and must therefore be done by the time the destructor returns.
        rig.engine.reset();
        QCOMPARE(rig.camera->calls().last(), QStringLiteral("release"));
        QVERIFY(!rig.camera->holdsCamera());
        QVERIFY(!rig.camera->deliver(FakeCameraSource::frame()));
    }

    void anAnswerAfterTheEngineIsGoneDoesNothing()
    {
        Rig rig;
        rig.camera->setAuthorization(Authorization::notDetermined);
        rig.engine->start();
        QTRY_COMPARE(rig.camera->pendingAccessRequests(), 1);
        rig.engine.reset();
        // The pending request has outlived the engine, so its answer must not reach into it: no
        // configure follows the release and nothing is logged.
        rig.camera->answerAccess(true);
        QCOMPARE(rig.camera->calls(), calls("authorization requestAccess release"));
        QVERIFY(rig.log->lines().isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed, yet there are events for the
// waiting macros to process.
QTEST_GUILESS_MAIN(HandGestureEngineTests)
#include "HandGestureEngineTests.moc"
