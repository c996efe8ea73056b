// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/HandShapes.h"
#include "ZorvikGesture/GesturePipeline.h"
#include "ZorvikGesture/HandGestureClassifier.h"

#include <QTest>

using namespace HandShapes;

namespace {

// One frame, written as a shape and, after "@", the wrist's x (the wrist's y stays at 0.8):
//   palm, fist (thumb out), tightfist (the thumb tip on the folded index), pinch (thumb and index tips 0.02
//   apart, no pose), palm+pinch, apart (tips 0.1 apart),
//   between (tips 0.06 apart), notips (the thumb tip missing), empty (no hand at all).
HandLandmarks frame(const QString& token)
{
    const QStringList parts = token.split('@');
    const QPointF wrist(parts.size() > 1 ? parts[1].toDouble() : restingWrist.x(), restingWrist.y());
    const QString& shape = parts[0];
    if (shape == "palm")
        return hand("eeeee", wrist);
    if (shape == "fist")
        return hand("effff", wrist);
    if (shape == "tightfist")
        return hand("fffff", wrist);
    if (shape == "pinch")
        return pinching("eefff", 0.02, wrist);
    if (shape == "palm+pinch")
        return pinching("eeeee", 0.02, wrist);
    if (shape == "apart")
        return pinching("eefff", 0.1, wrist);
    if (shape == "between")
        return pinching("eefff", 0.06, wrist);
    if (shape == "notips")
        return without(hand("eefff", wrist), HandJoint::thumbTip);
    // Reached by "empty" and by any name not listed above, so a misspelt token acts as a frame
    // without a hand instead of failing.
    return {};
}

// "+openPalm +pinch -fist drag 5.6,0", or "" for a frame that reports nothing.
QString written(const GesturePipeline::Events& events)
{
    QStringList parts;
    for (Gesture gesture : events.began)
        parts.append('+' + rawValue(gesture));
    for (Gesture gesture : events.ended)
        parts.append('-' + rawValue(gesture));
    // Six significant digits round away floating-point noise, so the tables can say 5.6 exactly.
    if (events.drag)
        parts.append(QStringLiteral("drag %1,%2")
                         .arg(QString::number(events.drag->dx, 'g', 6), QString::number(events.drag->dy, 'g', 6)));
    return parts.join(' ');
}

QStringList repeated(const QString& token, int times)
{
    return QStringList(times, token);
}

} // namespace

class GesturePipelineTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frames_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("events");

        // The wrist moves once, by 0.01, and the pointer catches up in steps: each drag is 0.6 of
        // the one before (5.6, 3.36, 2.016), which is 0.4 of the way still left out of 14 in
        // total. The frame that begins the pinch reports no drag.
        QTest::newRow("a pinch drags from the frame after it began")
            << repeated("pinch@0.5", 4) + QStringList {"pinch@0.51", "pinch@0.51", "pinch@0.51"}
            << QStringList {"", "", "", "+pinch", "drag 5.6,0", "drag 3.36,0", "drag 2.016,0"};
        // The drags equal those of the row above though only the last frame shows a pinch: two
        // misses do not end an active pinch, and the drag needs only the wrist.
        QTest::newRow("the pointer follows the wrist while the pinch flickers")
            << repeated("pinch@0.5", 4) + QStringList {"notips@0.51", "apart@0.51", "pinch@0.51"}
            << QStringList {"", "", "", "+pinch", "drag 5.6,0", "drag 3.36,0", "drag 2.016,0"};
        // The empty frame reports nothing and leaves the old position in place, so the next frame
        // gives the same first step of 5.6.
        QTest::newRow("a hand without a wrist does not move the pointer") << repeated("pinch@0.5", 4)
                + QStringList {"empty", "pinch@0.51"} << QStringList {"", "", "", "+pinch", "", "drag 5.6,0"};
        // Tips 0.06 apart leave the pinch state as it was. If it were still on after the end at
        // frame nine, the next four frames would count as sightings and begin a new pinch.
        QTest::newRow("the end of a pinch resets the detector")
            << repeated("pinch", 4) + repeated("notips", 5) + repeated("between", 5)
            << QStringList {"", "", "", "+pinch", "", "", "", "", "-pinch", "", "", "", "", ""};
        // Six frames are more than the five misses that end a pinch, so these count as sightings.
        // A still wrist reports no drag.
        QTest::newRow("between the distances a pinch goes on")
            << repeated("pinch", 4) + repeated("between", 6) << QStringList {"", "", "", "+pinch"} + QStringList(6, "");
        // Only the 0.01 from 0.6 to 0.61 is reported; a position kept from the first pinch would
        // add the 0.1 between the two.
        QTest::newRow("a new pinch starts from where the hand is")
            << repeated("pinch@0.5", 4) + repeated("apart@0.5", 5) + repeated("pinch@0.6", 4)
                + QStringList {"pinch@0.61"}
            << QStringList {"", "", "", "+pinch", "", "", "", "", "-pinch", "", "", "", "+pinch", "drag 5.6,0"};
        // The pose and the pinch are judged separately, so one hand can begin both in the same
        // frame.
        QTest::newRow("palm and pinch begin together")
            << repeated("palm+pinch", 4) << QStringList {"", "", "", "+openPalm +pinch"};
        QTest::newRow("a fist, then no hand")
            << repeated("fist", 4) + repeated("empty", 5) << QStringList {"", "", "", "+fist", "", "", "", "", "-fist"};
        QTest::newRow("a palm turning into a fist") << repeated("palm", 4)
                + repeated("fist", 5) << QStringList {"", "", "", "+openPalm", "", "", "", "+fist", "-openPalm"};
        QTest::newRow("a tight fist pinches too")
            << repeated("tightfist", 4) << QStringList {"", "", "", "+fist +pinch"};
        QTest::newRow("a hand that shows nothing") << repeated("apart", 8) << QStringList(8, "");
    }

    void frames()
    {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, events);
        GesturePipeline pipeline;
        QStringList seen;
        for (const QString& token : frames) {
            const HandLandmarks landmarks = frame(token);
            // The pose comes from the classifier, while the pipeline works out the pinch itself
            // from the same landmarks.
            seen.append(written(pipeline.process(landmarks, HandGestureClassifier::classifyPose(landmarks))));
        }
        QCOMPARE(seen, events);
    }

    void aFreshPipelineForgetsEverything()
    {
        GesturePipeline pipeline;
        // Four frames are just enough to begin both gestures; the pose is passed in directly,
        // without the classifier.
        for (int i = 0; i < 4; ++i)
            pipeline.process(frame("palm+pinch"), Gesture::openPalm);
        QVERIFY(pipeline.isActive(Gesture::pinch));
        QVERIFY(pipeline.isPinching());
        // Assigning a new pipeline is the reset: the active gestures and the pinch state have to
        // go together.
        pipeline = GesturePipeline();
        QVERIFY(!pipeline.isActive(Gesture::pinch));
        QVERIFY(!pipeline.isActive(Gesture::openPalm));
        QVERIFY(!pipeline.isPinching());
    }
};

QTEST_APPLESS_MAIN(GesturePipelineTests)
#include "GesturePipelineTests.moc"
