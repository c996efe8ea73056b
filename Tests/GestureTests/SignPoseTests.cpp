// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/GesturePrinting.h"
#include "Support/Gesture/HandShapes.h"
#include "ZorvikGesture/PoseStabilizer.h"
#include "ZorvikGesture/SignPoseClassifier.h"

#include <QTest>

#include <limits>

using namespace HandShapes;

namespace {

// A pose by its raw value; "." (or anything else) for a frame without a pose.
std::optional<SignPose> poseNamed(const QString& name)
{
    // The names are compared exactly, capitals included. A word that matches no pose falls through
    // to the empty result, so a misspelt name in a frame list acts as a frame without a pose and
    // raises no error.
    for (SignPose pose : allSignPoses)
        if (rawValue(pose) == name)
            return pose;
    return std::nullopt;
}

// "committed fist", "none", "cleared".
QString written(const PoseChange& change)
{
    // Turns a change into words so that a whole run can be compared as one string list, where a
    // failure names the first differing frame.
    switch (change.kind()) {
    case PoseChange::Kind::committed:
        // The pose is dereferenced in this case alone, because a commit is the kind of change that
        // carries one.
        return "committed " + rawValue(*change.pose());
    case PoseChange::Kind::none:
        return QStringLiteral("none");
    case PoseChange::Kind::cleared:
        return QStringLiteral("cleared");
    }
    // Reached only for a kind outside the three cases. The null string equals none of the expected
    // words, so such a change fails the comparison.
    return {};
}

} // namespace

// Tests the classifier on hands built from short codes and the stabiliser on sequences of frames.
// Qt Test runs each private slot as a test, and a slot whose name ends in _data first fills the
// table for the slot of the same name without that ending.
class SignPoseTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void classify_data()
    {
        // Every value streamed into a row must have exactly its column's type. That is why the
        // poses below are wrapped in std::optional instead of being passed as bare enum values.
        QTest::addColumn<SignLandmarks>("hand");
        QTest::addColumn<std::optional<SignPose>>("pose");

        // A typed empty value, since std::nullopt has a type of its own and would not match the
        // column.
        const std::optional<SignPose> none;
        // The five letters run from thumb to little finger, e for extended and f for folded:
        // "effff" has the thumb out, "fefff" the index.
        QTest::newRow("all folded") << signHand("fffff") << std::optional(SignPose::fist);
        QTest::newRow("thumb out, fingers folded") << signHand("effff") << std::optional(SignPose::thumbsUp);
        QTest::newRow("index alone") << signHand("fefff") << std::optional(SignPose::point);
        // One extended finger is not enough for a point: it has to be the index. In the same way
        // two fingers make peace only as index and middle.
        QTest::newRow("middle alone") << signHand("ffeff") << none;
        QTest::newRow("index and middle") << signHand("feeff") << std::optional(SignPose::peace);
        QTest::newRow("index and little") << signHand("feffe") << none;
        // Three fingers count as an open palm here because the index and the ring are among them.
        // The rows "ffeee" and "feefe" also have three and give no pose.
        QTest::newRow("index, middle and ring") << signHand("feeef") << std::optional(SignPose::openPalm);
        QTest::newRow("all four fingers") << signHand("feeee") << std::optional(SignPose::openPalm);
        QTest::newRow("the whole hand") << signHand("eeeee") << std::optional(SignPose::openPalm);
        QTest::newRow("three without the index") << signHand("ffeee") << none;
        QTest::newRow("three without the ring") << signHand("feefe") << none;
        // The index tip is level with its joint. Extension is a strict comparison, so a tie counts
        // as folded and the hand remains a fist.
        QTest::newRow("a tip as far as its joint is folded") << signHand("f=fff") << std::optional(SignPose::fist);
        // When thumb and index touch, the state of the index does not matter: a folded and an
        // extended one both give okSign, as long as middle, ring and little are extended.
        QTest::newRow("tips touching, index folded")
            << signHandTouching("ffeee", 0.1) << std::optional(SignPose::okSign);
        QTest::newRow("tips touching, index extended")
            << signHandTouching("eeeee", 0.1) << std::optional(SignPose::okSign);
        // Contact needs a ratio strictly below 0.3. At 0.3 the hand is judged by its extended
        // fingers instead, so "ffeee" gives nothing and "eeeee" an open palm.
        QTest::newRow("ratio exactly 0.3 falls through, index folded") << signHandTouching("ffeee", 0.3) << none;
        QTest::newRow("ratio exactly 0.3 falls through, index extended")
            << signHandTouching("eeeee", 0.3) << std::optional(SignPose::openPalm);
        // A ratio of 0.1 is a contact, but with the ring folded okSign is ruled out, and index,
        // middle and little together match no other pose.
        QTest::newRow("tips touching, ring folded") << signHandTouching("feefe", 0.1) << none;
        // With the middle knuckle placed on the wrist the hand has zero scale and therefore no
        // pinch ratio. The contact is ignored, while the fingers still read as extended.
        QTest::newRow("tips touching on a hand without scale") << [] {
            SignLandmarks hand = signHandTouching("eeeee", 0.1);
            hand[SignJoint::middleMCP] = hand.at(SignJoint::wrist);
            return hand;
        }() << std::optional(SignPose::openPalm);
        QTest::newRow("no joints at all") << SignLandmarks {} << none;
    }

    void classify()
    {
        QFETCH(SignLandmarks, hand);
        QFETCH(std::optional<SignPose>, pose);
        QCOMPARE(SignPoseClassifier::classify(hand), pose);
    }

    void everyReadJointIsNeeded()
    {
        // Peace serves as the sample because it mixes extended and folded fingers, and the joints
        // of the folded ones are needed too.
        const SignLandmarks peace = signHand("feeff");
        // Twelve joints: the wrist and middle knuckle for the scale, two for the thumb, and a tip
        // and PIP for each of the four fingers.
        const QList<SignJoint> needed {SignJoint::wrist, SignJoint::middleMCP, SignJoint::thumbTip, SignJoint::thumbMP,
            SignJoint::indexTip, SignJoint::indexPIP, SignJoint::middleTip, SignJoint::middlePIP, SignJoint::ringTip,
            SignJoint::ringPIP, SignJoint::littleTip, SignJoint::littlePIP};
        for (SignJoint joint : allSignJoints) {
            const SignLandmarks partial = without(peace, joint);
            const bool isNeeded = needed.contains(joint);
            // Two booleans that differ: dropping a needed joint must make the hand unreadable, and
            // dropping another must leave it readable. The joint's name goes into the message
            // because the loop has no row names.
            QVERIFY2(SignPoseClassifier::isReadable(partial) != isNeeded, qPrintable(rawValue(joint)));
            // Losing a needed joint gives no pose at all, never a guess from what is left. Losing
            // another joint leaves peace unchanged.
            QCOMPARE(SignPoseClassifier::classify(partial), isNeeded ? std::nullopt : std::optional(SignPose::peace));
        }
    }

    void measurements()
    {
        // The built hand measures 1 from wrist to middle knuckle, so the gap between the two tips
        // is also the pinch ratio: 0.1 / 1 = 0.1.
        const SignLandmarks touching = signHandTouching("eeeee", 0.1);
        QCOMPARE(SignPoseClassifier::handScale(touching), 1.0);
        QCOMPARE(SignPoseClassifier::pinchRatio(touching), 0.1);
        // The boundary rows of the table sit on the contact ratio to the last bit.
        QVERIFY(*SignPoseClassifier::pinchRatio(signHandTouching("ffeee", 0.3)) == SignPoseClassifier::contactRatio);
        // The ratio needs both touching tips and a scale; lacking a part, each measurement is
        // absent and not zero.
        QCOMPARE(SignPoseClassifier::pinchRatio(without(touching, SignJoint::thumbTip)), std::nullopt);
        QCOMPARE(SignPoseClassifier::handScale(without(touching, SignJoint::middleMCP)), std::nullopt);

        // A scale of zero is reported as absent, so the ratio is never divided by it.
        SignLandmarks flat = touching;
        flat[SignJoint::middleMCP] = flat.at(SignJoint::wrist);
        QCOMPARE(SignPoseClassifier::handScale(flat), std::nullopt);
        QCOMPARE(SignPoseClassifier::pinchRatio(flat), std::nullopt);
        // NaN compares false with everything, so a test for "not above zero" written as scale <= 0
        // would let it pass. It must come out absent as well.
        flat[SignJoint::middleMCP] = QPointF(std::numeric_limits<qreal>::quiet_NaN(), 0);
        QCOMPARE(SignPoseClassifier::handScale(flat), std::nullopt);

        // Without the wrist no finger can be judged, and the result equals a default
        // FingerExtension.
        QCOMPARE(SignPoseClassifier::fingers(without(signHand("eeeee"), SignJoint::wrist)), FingerExtension {});
        const FingerExtension thumbOnly = SignPoseClassifier::fingers(signHand("effff"));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(thumbOnly, (FingerExtension {true, false, false, false, false}));
        // The thumb is left out of the count: one extended thumb gives 0, while index and little
        // give 2.
        QCOMPARE(thumbOnly.fingerCount(), 0);
        QCOMPARE(SignPoseClassifier::fingers(signHand("feffe")).fingerCount(), 2);
        // A finger with a joint missing is not extended.
        QCOMPARE(SignPoseClassifier::fingers(without(signHand("eeeee"), SignJoint::ringPIP)).ring, false);
    }

    void stabiliser_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("changes");

        // The counts are three frames to commit and two gaps to clear. The fourth fist reports
        // nothing because it is already held, the first gap is tolerated, and the second clears.
        QTest::newRow("held three frames, then gone two") << QStringList {"fist", "fist", "fist", "fist", ".",
            "."} << QStringList {"none", "none", "committed fist", "none", "none", "cleared"};
        QTest::newRow("nothing committed, nothing to clear")
            << QStringList {".", ".", "."} << QStringList {"none", "none", "none"};
        // The held fist is never cleared in between: the third peace frame in a row reports the
        // new commit by itself.
        QTest::newRow("another pose replaces it directly") << QStringList {"fist", "fist", "fist", "peace", "peace",
            "peace"} << QStringList {"none", "none", "committed fist", "none", "none", "committed peace"};
        // Any pose resets the count of gaps, even one that differs from the held fist. The single
        // gaps around "fist" and "peace" therefore never add up, and only the last two in a row
        // clear it.
        QTest::newRow("a pose between gaps keeps it")
            << QStringList {"fist", "fist", "fist", ".", "fist", ".", "peace", ".", "."}
            << QStringList {"none", "none", "committed fist", "none", "none", "none", "none", "none", "cleared"};
        // Each change of pose starts the run again at 1, so the count never gets to 3.
        QTest::newRow("alternating poses never commit")
            << QStringList {"fist", "peace", "fist", "peace", "fist"} << QStringList(5, "none");
        // Two points before the gap do not carry over. If they did, the commit would come at the
        // fourth frame instead of the sixth.
        QTest::newRow("a gap restarts the run") << QStringList {"point", "point", ".", "point", "point",
            "point"} << QStringList {"none", "none", "none", "none", "none", "committed point"};
        // Clearing forgets the held pose, so the same pose has to be held for three new frames and
        // is then reported again.
        QTest::newRow("committed again after clearing")
            << QStringList {"okSign", "okSign", "okSign", ".", ".", "okSign", "okSign", "okSign"}
            << QStringList {"none", "none", "committed okSign", "none", "cleared", "none", "none", "committed okSign"};
    }

    void stabiliser()
    {
        QFETCH(QStringList, frames);
        QFETCH(QStringList, changes);
        // One stabiliser sees the whole row, since each answer depends on the frames before it.
        PoseStabilizer stabiliser(3, 2);
        QStringList seen;
        for (const QString& frame : frames)
            seen.append(written(stabiliser.update(poseNamed(frame))));
        QCOMPARE(seen, changes);
    }

    void resetKeepsTheCounts()
    {
        PoseStabilizer stabiliser(3, 2);
        for (int i = 0; i < 3; ++i)
            stabiliser.update(SignPose::thumbsUp);
        QCOMPARE(stabiliser.current(), SignPose::thumbsUp);
        // Leaves a run of one fist unfinished, so that the reset meets both a held pose and a
        // started run.
        stabiliser.update(SignPose::fist);
        stabiliser.reset();
        QCOMPARE(stabiliser.current(), std::nullopt);
        // Nothing is held after the reset, so a gap has nothing to clear.
        QCOMPARE(stabiliser.update(std::nullopt), PoseChange::none());
        QCOMPARE(stabiliser.update(SignPose::fist), PoseChange::none());
        QCOMPARE(stabiliser.update(SignPose::fist), PoseChange::none());
        // The commit comes at the third fist again: the reset drops the state but keeps the
        // thresholds given to the constructor.
        QCOMPARE(stabiliser.update(SignPose::fist), PoseChange::committed(SignPose::fist));
        // Two commits are equal only if their poses are too; otherwise the comparison above would
        // prove little.
        QVERIFY(PoseChange::committed(SignPose::fist) != PoseChange::committed(SignPose::peace));
    }

    void rawValues()
    {
        QStringList poses;
        for (SignPose pose : allSignPoses)
            poses.append(rawValue(pose));
        // Fixes the order of the list as well as the spelling of the names, which the frame tables
        // here look up.
        QCOMPARE(poses.join(' '), QStringLiteral("fist openPalm point peace thumbsUp okSign"));
        QCOMPARE(rawValue(SignJoint::thumbCMC), QStringLiteral("thumbCMC"));
        QCOMPARE(rawValue(SignJoint::littleTip), QStringLiteral("littleTip"));
        QCOMPARE(allSignJoints.size(), std::size_t(21));
    }
};

// Runs without an application object, since nothing here needs an event loop or a window.
QTEST_APPLESS_MAIN(SignPoseTests)
#include "SignPoseTests.moc"
