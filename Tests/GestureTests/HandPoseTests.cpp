// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/GesturePrinting.h"
#include "Support/Gesture/HandShapes.h"
#include "ZorvikGesture/HandGestureClassifier.h"
#include "ZorvikGesture/PinchDetector.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace HandShapes;

// Checks how a hand's joints become a pose, how the gap between thumb tip and index tip is
// measured, and how a run of such gaps becomes a pinch with separate start and stop distances. The
// table tests come in pairs: a function ending in _data fills the rows, and QTest runs its partner
// once for each row. Pose and gap depend on the given hand alone, while the pinch detector carries
// its state from one update to the next, so the order of its distances matters.
class HandPoseTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each letter is one finger from thumb to little finger: e extended, f folded, - not
    // measurable, = tip and joint equally far from the wrist.
    void pose_data()
    {
        QTest::addColumn<HandLandmarks>("hand");
        QTest::addColumn<std::optional<Gesture>>("pose");

        // Rows must stream exactly the column's type, so the empty result is a typed optional here
        // and the others are wrapped in std::optional.
        const std::optional<Gesture> none;
        QTest::newRow("all five extended") << hand("eeeee") << std::optional(Gesture::openPalm);
        QTest::newRow("four extended, thumb folded") << hand("feeee") << std::optional(Gesture::openPalm);
        // Also four extended fingers, yet no palm: only the thumb may be the odd one out.
        QTest::newRow("four extended, ring folded") << hand("eeefe") << none;
        QTest::newRow("four extended, middle folded") << hand("eefee") << none;
        QTest::newRow("all folded") << hand("fffff") << std::optional(Gesture::fist);
        QTest::newRow("thumb out, fingers folded") << hand("effff") << std::optional(Gesture::fist);
        QTest::newRow("three extended, two folded") << hand("eeeff") << none;
        // Reach is measured from the wrist, so without it no finger can be judged either way.
        QTest::newRow("no wrist, open hand") << without(hand("eeeee"), HandJoint::wrist) << none;
        QTest::newRow("no wrist, closed hand") << without(hand("fffff"), HandJoint::wrist) << none;
        QTest::newRow("thumb unmeasurable, four extended") << hand("-eeee") << std::optional(Gesture::openPalm);
        QTest::newRow("thumb unmeasurable, four folded") << hand("-ffff") << std::optional(Gesture::fist);
        QTest::newRow("only the thumb tip missing")
            << without(hand("fffff"), HandJoint::thumbTip) << std::optional(Gesture::fist);
        QTest::newRow("three measurable, extended") << hand("--eee") << none;
        // Thumb, index and little finger are folded, but three are too few for a fist; the row
        // with four folded and no thumb is enough.
        QTest::newRow("three measurable, folded") << hand("ff--f") << none;
        QTest::newRow("tips as far as their joints count as folded") << hand("=====") << std::optional(Gesture::fist);
        // The ring finger's tie counts as folded, which leaves a palm finger missing and too few
        // folded ones for a fist.
        QTest::newRow("an equal finger spoils an open palm") << hand("fee=e") << none;
        QTest::newRow("only a wrist") << hand("-----") << none;
        QTest::newRow("nothing") << HandLandmarks {} << none;
    }

    void pose()
    {
        QFETCH(HandLandmarks, hand);
        QFETCH(std::optional<Gesture>, pose);
        QCOMPARE(HandGestureClassifier::classifyPose(hand), pose);
    }

    void fingerExtendedNeedsStrictlyGreaterReach()
    {
        const QPointF wrist(0, 0);
        QVERIFY(HandGestureClassifier::fingerExtended({0, -0.3}, {0, -0.2}, wrist));
        // Tip and joint both lie 0.2 from the wrist in different directions: the distance decides,
        // and a tie is not extended.
        QVERIFY(!HandGestureClassifier::fingerExtended({0.2, 0}, {0, -0.2}, wrist));
        QVERIFY(!HandGestureClassifier::fingerExtended({0, -0.1}, {0, -0.2}, wrist));
    }

    void pinchDistance()
    {
        HandLandmarks hand {{HandJoint::thumbTip, {0.25, 0.5}}, {HandJoint::indexTip, {0.28, 0.54}}};
        // The tips differ by 0.03 and 0.04, so the distance is 0.05; the fuzzy comparison absorbs
        // the rounding of those decimals.
        QVERIFY(qFuzzyCompare(*HandGestureClassifier::pinchDistance(hand), 0.05));
        QCOMPARE(HandGestureClassifier::pinchDistance(without(hand, HandJoint::thumbTip)), std::nullopt);
        QCOMPARE(HandGestureClassifier::pinchDistance(without(hand, HandJoint::indexTip)), std::nullopt);
        // The pose and the pinch are separate decisions on the same frame.
        const HandLandmarks palmAndPinch = pinching("eeeee", 0.02);
        QCOMPARE(HandGestureClassifier::classifyPose(palmAndPinch), Gesture::openPalm);
        QVERIFY(*HandGestureClassifier::pinchDistance(palmAndPinch) < 0.05);
    }

    void hysteresis_data()
    {
        QTest::addColumn<QList<qreal>>("distances");
        QTest::addColumn<QList<bool>>("states");

        // A pinch starts strictly below 0.05 and ends strictly above 0.08; in between, the
        // previous state stays.
        QTest::newRow("the enter distance itself does not start") << QList<qreal> {0.05, 0.0499} << QList {false, true};
        QTest::newRow("the exit distance itself keeps it")
            << QList<qreal> {0.01, 0.08, 0.0801} << QList {true, true, false};
        QTest::newRow("between the two, a pinch holds")
            << QList<qreal> {0.04, 0.06, 0.079, 0.051} << QList {true, true, true, true};
        QTest::newRow("between the two, no pinch stays none")
            << QList<qreal> {0.06, 0.079, 0.051, 0.2} << QList {false, false, false, false};
        // After 0.09 ends the pinch, 0.06 is not close enough to start another; 0.049 is.
        QTest::newRow("again after letting go")
            << QList<qreal> {0.01, 0.09, 0.06, 0.049} << QList {true, false, false, true};
        // Tried both before and during a pinch, because NaN must neither start one nor end one.
        QTest::newRow("not a number changes nothing") << QList<qreal> {std::numeric_limits<qreal>::quiet_NaN(), 0.01,
            std::numeric_limits<qreal>::quiet_NaN()} << QList {false, true, true};
    }

    void hysteresis()
    {
        QFETCH(QList<qreal>, distances);
        QFETCH(QList<bool>, states);
        // One detector lives through the whole row, as its answer depends on the distances before.
        PinchDetector detector(0.05, 0.08);
        QList<bool> seen;
        for (qreal distance : distances) {
            seen.append(detector.update(distance));
            QCOMPARE(detector.isPinching(), seen.last());
        }
        QCOMPARE(seen, states);
        // Several rows end while pinching, so this shows that reset ends a pinch; the two
        // distances must survive it.
        detector.reset();
        QVERIFY(!detector.isPinching());
        QCOMPARE(detector.enterDistance(), 0.05);
        QCOMPARE(detector.exitDistance(), 0.08);
    }

    void rawValues()
    {
        QCOMPARE(rawValue(Gesture::openPalm), QStringLiteral("openPalm"));
        QCOMPARE(gestureNamed(u"fist"), Gesture::fist);
        QCOMPARE(gestureNamed(u"pinch"), Gesture::pinch);
        QCOMPARE(gestureNamed(u"Pinch"), std::nullopt);
        QCOMPARE(gestureNamed(u""), std::nullopt);
        QStringList joints;
        for (HandJoint joint : allHandJoints)
            joints.append(rawValue(joint));
        // Pins the order of the joints as well as their names, so reordering them fails here too.
        QCOMPARE(joints.join(' '),
            QStringLiteral("wrist thumbTip thumbIP indexTip indexPIP middleTip middlePIP ringTip ringPIP littleTip "
                           "littlePIP"));
    }
};

QTEST_APPLESS_MAIN(HandPoseTests)
#include "HandPoseTests.moc"
