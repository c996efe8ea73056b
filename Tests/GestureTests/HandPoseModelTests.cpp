// SPDX-License-Identifier: Apache-2.0

// The hand-pose detector on the models the build converted: the palm decoder's tables, the converted models
// against the original graphs, and drawn hands found in camera-sized pictures.
#include "Support/Gesture/DrawnHand.h"
#include "Support/Gesture/FakeCameraSource.h"
#include "ZorvikGesture/HandGestureEngine.h"
#include "ZorvikGesture/linux/HandRegions.h"
#include "ZorvikGesture/linux/OnnxHandPoseDetector.h"
#include "ZorvikKit/ManualClock.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrameFormat>

#include <chrono>
#include <cmath>
#include <mutex>
#include <opencv2/dnn.hpp>

using namespace HandRegions;

// Tests hand detection from its arithmetic up to complete gestures. Raw palm outputs are decoded
// into boxes, overlapping boxes merged and the landmark model's square placed, with plain numbers
// only; then both networks run in OpenCV, and finally the detector and the gesture engine look at
// drawn pictures. Tests that need the built models skip themselves when the build left none. A
// detector remembers the hand it last saw and then spares itself the palm search, so the tests
// that count searches depend on a fresh detector and on the order of its pictures.
Q_DECLARE_METATYPE(Palm)
Q_DECLARE_METATYPE(std::vector<Palm>)

namespace {

// Looks for the stamp alone and not for the models beside it, so a stamp next to a damaged model
// makes the tests run instead of skipping.
bool modelsBuilt()
{
    return QFile::exists(OnnxHandPoseDetector::builtModelFolder() + "/hand-models.stamp");
}

// A macro because QSKIP returns from the function it is written in, and that has to be the test
// itself. In a test with data rows it skips row by row.
#define SKIP_WITHOUT_MODELS()                                                                                          \
    if (!modelsBuilt())                                                                                                \
    QSKIP("the hand-pose models were not built: the build could not fetch or convert them (see its warning)")

// Every keypoint is put at the centre of the box, so after a merge each must lie at the centre of
// the merged box, which suppression() checks. regions() replaces the two keypoints it needs.
Palm palm(QRectF box, float score)
{
    Palm result;
    result.box = box;
    result.keypoints.fill(box.center());
    result.score = score;
    return result;
}

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// The detector's points in image pixels, top-left origin.
std::map<HandJoint, QPointF> pixels(const HandPoseDetector::Observation& hand, QSize size)
{
    // Needs hand.points to be set. Locations run from 0 to 1 with y counted upwards, so in a 640
    // by 480 picture (0.25, 0.75) becomes (160, 120). Nothing is mirrored here; the engine does
    // that later.
    std::map<HandJoint, QPointF> result;
    for (const auto& point : *hand.points)
        result[point.joint] = {point.location.x() * size.width(), (1 - point.location.y()) * size.height()};
    return result;
}

// Thumb first, the same order as the tips of a drawn picture, so one index serves both arrays.
constexpr std::array<HandJoint, 5> tipJoints {
    HandJoint::thumbTip, HandJoint::indexTip, HandJoint::middleTip, HandJoint::ringTip, HandJoint::littleTip};

} // namespace

// Detectors are built inside the tests and not kept as fields: one that had seen a hand would
// carry its tracked square into the next test.
class HandPoseModelTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Tests share the machine: two threads until a detector loads its models and sets its own count.
        cv::setNumThreads(2);
    }

    // The table holds two anchors for each cell of a 24 by 24 grid, 1152 in all, then six for each
    // cell of a 12 by 12 grid, 864 more, which makes 2016. Cells run along a row first, so index
    // 48, after 24 cells of two, starts the second row. Anchors of one cell share its centre, at
    // (column + 0.5) / 24 or / 12.
    void anchors_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QPointF>("centre");

        QTest::newRow("first cell, first anchor") << 0 << QPointF(0.5 / 24, 0.5 / 24);
        QTest::newRow("first cell, second anchor") << 1 << QPointF(0.5 / 24, 0.5 / 24);
        QTest::newRow("second cell of the fine grid") << 2 << QPointF(1.5 / 24, 0.5 / 24);
        QTest::newRow("second row of the fine grid") << 48 << QPointF(0.5 / 24, 1.5 / 24);
        QTest::newRow("last of the fine grid") << 1151 << QPointF(23.5 / 24, 23.5 / 24);
        QTest::newRow("first of the coarse grid") << 1152 << QPointF(0.5 / 12, 0.5 / 12);
        QTest::newRow("sixth anchor of that cell") << 1157 << QPointF(0.5 / 12, 0.5 / 12);
        QTest::newRow("second cell of the coarse grid") << 1158 << QPointF(1.5 / 12, 0.5 / 12);
        QTest::newRow("last anchor") << 2015 << QPointF(11.5 / 12, 11.5 / 12);
    }

    void anchors()
    {
        QFETCH(int, index);
        QFETCH(QPointF, centre);
        // The size is checked before the index is used, since the last row reads entry 2015.
        QCOMPARE(palmAnchors().size(), size_t(2016));
        const Anchor anchor = palmAnchors()[index];
        QCOMPARE(anchor.x, float(centre.x()));
        QCOMPARE(anchor.y, float(centre.y()));
    }

    // A palm is kept from a score of 0.5 upwards: a logit of 0 gives exactly 0.5 and stays, while
    // -0.01 gives about 0.4975 and goes. A logit that is not a number must be dropped as well.
    void decoding_data()
    {
        QTest::addColumn<float>("logit");
        QTest::addColumn<bool>("kept");

        QTest::newRow("sure") << 4.0f << true;
        QTest::newRow("exactly even") << 0.0f << true;
        QTest::newRow("just below even") << -0.01f << false;
        QTest::newRow("clipped, not overflowing") << 1e6f << true;
        QTest::newRow("not a number") << std::nanf("") << false;
    }

    void decoding()
    {
        QFETCH(float, logit);
        QFETCH(bool, kept);
        const auto& anchors = palmAnchors();
        std::vector<float> values(anchors.size() * palmValuesPerAnchor, 0);
        // A logit of -20 stands for a score of about 2e-9, so only the anchor set below can give a
        // palm.
        std::vector<float> logits(anchors.size(), -20);
        // Anchor 1158 sits at (1.5/12, 0.5/12): a 48×24 box 19.2 px right of it, keypoints 9.6 px down.
        const int index = 1158;
        // An anchor's values begin with the box's offset and size in pixels of the model's input.
        // The keypoints follow as pairs of x and y, so 5 + 2k is the y of keypoint k.
        float* raw = values.data() + index * palmValuesPerAnchor;
        raw[0] = 19.2f;
        raw[2] = 48;
        raw[3] = 24;
        for (int k = 0; k < palmKeypointCount; ++k)
            raw[5 + 2 * k] = 9.6f;
        logits[index] = logit;

        const auto palms = decodePalms(values, logits, anchors);
        QCOMPARE(palms.size(), size_t(kept ? 1 : 0));
        if (!kept)
            return;
        const Palm& palm = palms.front();
        // Pixels are divided by the input's 192 and offsets are added to the anchor: 19.2 gives
        // 0.1, 48 gives 0.25, 24 gives 0.125 and 9.6 gives 0.05. The small tolerance is there
        // because the inputs are single precision.
        QVERIFY(std::abs(palm.box.center().x() - (1.5 / 12 + 0.1)) < 1e-6);
        QVERIFY(std::abs(palm.box.center().y() - 0.5 / 12) < 1e-6);
        QVERIFY(std::abs(palm.box.width() - 0.25) < 1e-6);
        QVERIFY(std::abs(palm.box.height() - 0.125) < 1e-6);
        QVERIFY(distance(palm.keypoints[6], {1.5 / 12, 0.5 / 12 + 0.05}) < 1e-6);
        // This matters for the row with a logit of 1e6, whose score must still end at 1 or below.
        QVERIFY(palm.score >= 0.5f && palm.score <= 1.0f);
    }

    void suppression_data()
    {
        QTest::addColumn<std::vector<Palm>>("palms");
        QTest::addColumn<std::vector<Palm>>("expected");

        const QRectF unit(0, 0, 1, 1);
        QTest::newRow("nothing") << std::vector<Palm> {} << std::vector<Palm> {};
        QTest::newRow("one") << std::vector {palm(unit, 0.9f)} << std::vector {palm(unit, 0.9f)};
        QTest::newRow("two apart stay, best first") << std::vector {palm(unit, 0.6f),
            palm(unit.translated(3, 0), 0.8f)} << std::vector {palm(unit.translated(3, 0), 0.8f), palm(unit, 0.6f)};
        // Shifted by 0.5: overlap 0.5 / union 1.5 = 1/3, over the threshold; merged by score, 3:1.
        QTest::newRow("overlapping merge, weighted by score") << std::vector {palm(unit, 0.3f),
            palm(unit.translated(0.5, 0), 0.9f)} << std::vector {palm(unit.translated(0.375, 0), 0.9f)};
        // Shifted by 0.6: overlap 0.4 / union 1.6 = 1/4, under the threshold.
        QTest::newRow("slightly overlapping stay apart") << std::vector {palm(unit, 0.9f),
            palm(unit.translated(0.6, 0), 0.7f)} << std::vector {palm(unit, 0.9f), palm(unit.translated(0.6, 0), 0.7f)};
        // The first palm takes in the second, which moves it to 0.25. The third only touches the
        // first and stays, although it overlaps the second by a third. All scores are equal, so
        // this relies on ties keeping the given order: the middle palm, taken first, would swallow
        // both neighbours.
        QTest::newRow("a chain merges only into its best")
            << std::vector {palm(unit, 0.9f), palm(unit.translated(0.5, 0), 0.9f), palm(unit.translated(1.0, 0), 0.9f)}
            << std::vector {palm(unit.translated(0.25, 0), 0.9f), palm(unit.translated(1.0, 0), 0.9f)};
    }

    void suppression()
    {
        QFETCH(std::vector<Palm>, palms);
        QFETCH(std::vector<Palm>, expected);
        // The order of the result counts too, best score first. In the 3:1 row the merged place is
        // (0.3 × 0 + 0.9 × 0.5) / 1.2 = 0.375, and the merged palm keeps the best score, not an
        // average.
        const auto kept = suppressOverlaps(palms, 0.3);
        QCOMPARE(kept.size(), expected.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            QCOMPARE(kept[i].score, expected[i].score);
            // Scores are single precision.
            QVERIFY2(distance(kept[i].box.topLeft(), expected[i].box.topLeft()) < 1e-6
                    && distance(kept[i].box.bottomRight(), expected[i].box.bottomRight()) < 1e-6,
                qPrintable(QString::number(kept[i].box.x())));
            // Keypoints must be averaged with the same weights as the box. As they all began at
            // box centres, a merged one belongs at the merged centre.
            QVERIFY(distance(kept[i].keypoints[3], expected[i].box.center()) < 1e-6);
        }
    }

    void regions_data()
    {
        QTest::addColumn<double>("degrees");

        QTest::newRow("upright") << 0.0;
        QTest::newRow("turned right") << 30.0;
        QTest::newRow("lying") << 90.0;
        QTest::newRow("upside down") << 180.0;
        QTest::newRow("turned left") << -60.0;
    }

    // A palm and a set of landmarks turned by the same angle give regions turned by it, and the landmark model's
    // square reaches from below the wrist to beyond the finger tips.
    void regions()
    {
        QFETCH(double, degrees);
        const double radians = degrees * M_PI / 180;
        const QPointF centre(300, 200);
        // Turns an offset about the centre. Since y points down, a positive angle turns clockwise
        // on the screen, which is why 30 degrees is the row called "turned right".
        const auto turned = [&](QPointF offset) {
            return centre
                + QPointF(offset.x() * std::cos(radians) - offset.y() * std::sin(radians),
                    offset.x() * std::sin(radians) + offset.y() * std::cos(radians));
        };
        // A palm 40 px wide and tall, the wrist keypoint below its centre and the middle finger's base above it.
        Palm found = palm(QRectF(centre - QPointF(20, 20), QSizeF(40, 40)), 0.9f);
        // Only these two keypoints carry the angle. The box stays upright in every row, so the
        // region's rotation has to come from the line between wrist and middle finger.
        found.keypoints[0] = turned({0, 20});
        found.keypoints[2] = turned({0, -20});
        const Region fromPalm = regionFromPalm(found);
        // The remainder makes angles a full turn apart equal, so 180 and -180 degrees both satisfy
        // the upside-down row.
        QVERIFY(std::abs(std::remainder(fromPalm.rotation - radians, 2 * M_PI)) < 1e-9);
        // The side is 2.6 times the palm's 40 px. The centre moves 20 px, half a palm, towards the
        // fingers, so the top edge lies 20 + 52 = 72 px from the palm's centre.
        QCOMPARE(fromPalm.size, 104.0);
        QVERIFY(distance(fromPalm.centre, turned({0, -20})) < 1e-9);
        // The region's top edge lies above the palm, towards the fingers.
        QVERIFY(distance(fromPalm.toFrame({0.5, 0}), turned({0, -72})) < 1e-9);

        // 21 landmarks of an upright hand 100 px from wrist to middle knuckle, then turned.
        std::array<QPointF, landmarkCount> hand;
        // Entry 0 is the wrist, then come four joints for each finger, thumb first. Entry 9 is
        // finger 2, joint 0, at (0, -50), which is 100 px above the wrist at (0, 50). For entry 0
        // the finger and joint numbers are computed but not used.
        for (int i = 0; i < landmarkCount; ++i) {
            const int finger = (i - 1) / 4;
            const int joint = (i - 1) % 4;
            hand[i] = i == 0 ? turned({0, 50}) : turned({(finger - 2) * 20.0, 50 - 100 - joint * 25.0});
        }
        const Region fromLandmarks = regionFromLandmarks(hand);
        QVERIFY(std::abs(std::remainder(fromLandmarks.rotation - radians, 2 * M_PI)) < 1e-9);
        // A loose range on purpose of the check's form: it pins the scale of the square, while the
        // loop below checks that the hand fits in it.
        QVERIFY(fromLandmarks.size > 150 && fromLandmarks.size < 400);
        for (const QPointF point : hand) {
            // Uses the distance from the centre and not x and y apart. A point nearer than half
            // the side lies inside the square however it is turned, so one check serves all rows.
            const QPointF inside = fromLandmarks.toFrame({0.5, 0.5}) - point;
            QVERIFY(std::hypot(inside.x(), inside.y()) < fromLandmarks.size / 2);
        }
    }

    void convertedModelsMatchTheOriginals_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("side");
        QTest::addColumn<QList<int>>("outputSizes");

        // Output sizes are counts of floats, listed in the order in which the check file stores
        // the outputs. The palm model gives 18 values and one score for each of its 2016 anchors.
        QTest::newRow("palm detection") << "palm_detection" << palmInputSize << QList {2016 * 18, 2016};
        QTest::newRow("hand landmarks") << "hand_landmark" << landmarkInputSize << QList {63, 1, 1, 63};
    }

    // The build ran the original graphs on a random picture with a plain numpy interpreter and kept the outputs
    // beside the converted model; OpenCV must get the same numbers from the converted one.
    void convertedModelsMatchTheOriginals()
    {
        QFETCH(QString, model);
        QFETCH(int, side);
        QFETCH(QList<int>, outputSizes);
        SKIP_WITHOUT_MODELS();
        const QString base = OnnxHandPoseDetector::builtModelFolder() + '/' + model;
        QFile check(base + ".check");
        QVERIFY(check.open(QIODevice::ReadOnly));
        const QByteArray bytes = check.readAll();
        const qsizetype inputSize = 3 * side * side;
        qsizetype total = inputSize;
        for (int size : outputSizes)
            total += size;
        // The check file is bare 32-bit floats, first the input and then each output. Its exact
        // length is checked first, because everything after this reads it by offset and a short
        // file would be read past its end.
        QCOMPARE(bytes.size(), total * qsizetype(sizeof(float)));
        const auto* values = reinterpret_cast<const float*>(bytes.constData());

        cv::dnn::Net net = cv::dnn::readNetFromONNX((base + ".onnx").toStdString());
        const int dims[] = {1, 3, side, side};
        // The Mat points into `bytes` without copying, so that array must stay alive and unchanged
        // until forward() is done. The cast is needed because Mat's constructor takes no const
        // data.
        net.setInput(cv::Mat(4, dims, CV_32F, const_cast<float*>(values)));
        std::vector<cv::String> names;
        // forward() returns the outputs in the order of these names, which therefore has to match
        // outputSizes and the check file.
        for (int i = 0; i < outputSizes.size(); ++i)
            names.push_back("output_" + std::to_string(i));
        std::vector<cv::Mat> outputs;
        net.forward(outputs, names);
        QCOMPARE(outputs.size(), size_t(outputSizes.size()));

        const float* expected = values + inputSize;
        double worst = 0;
        for (int i = 0; i < outputSizes.size(); ++i) {
            QCOMPARE(int(outputs[i].total()), outputSizes[i]);
            const float* got = outputs[i].ptr<float>();
            // `expected` runs on through the file from one output to the next and is not reset.
            // Differences are relative for large values and absolute for those below 1: 200.1 in
            // place of 200 counts as 0.0005, and so does 0.0105 in place of 0.01.
            for (int j = 0; j < outputSizes[i]; ++j, ++expected)
                worst = std::max(
                    worst, std::abs(double(got[j]) - *expected) / std::max(1.0, std::abs(double(*expected))));
        }
        QVERIFY2(worst <= 1e-3, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
    }

    void drawnHands_data()
    {
        QTest::addColumn<QString>("fingers");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("size");

        QTest::newRow("open, upright") << "eeeee" << 0.0 << QPointF(320, 260) << 260.0;
        QTest::newRow("open, turned right") << "eeeee" << 30.0 << QPointF(300, 250) << 220.0;
        QTest::newRow("four fingers, turned left") << "feeee" << -45.0 << QPointF(340, 260) << 240.0;
        QTest::newRow("pointing") << "fefff" << 0.0 << QPointF(320, 280) << 260.0;
        QTest::newRow("peace, off centre") << "feeff" << 15.0 << QPointF(220, 270) << 240.0;
    }

    void drawnHands()
    {
        QFETCH(QString, fingers);
        QFETCH(double, rotation);
        QFETCH(QPointF, centre);
        QFETCH(double, size);
        SKIP_WITHOUT_MODELS();
        // Built anew for each row, so no row begins with the square tracked in another.
        OnnxHandPoseDetector detector;
        QVERIFY2(detector.isAvailable(), qPrintable(detector.unavailableReason()));
        const auto picture = DrawnHand::draw(fingers, {640, 480}, centre, size, rotation);
        const auto hands = detector.detect(picture.image);
        // No value means that the detector could not look, an empty list that it found no hand.
        // Both have to be ruled out before front() is used.
        QVERIFY(hands);
        QCOMPARE(hands->size(), size_t(1));
        const auto& hand = hands->front();
        QVERIFY(hand.points);
        // The detector passes on 11 joints, not all 21 landmarks of the model.
        QCOMPARE(hand.points->size(), size_t(11));
        for (const auto& point : *hand.points)
            QVERIFY2(point.confidence >= 0.5f, qPrintable(QString::number(point.confidence)));
        const auto found = pixels(hand, picture.image.size());
        // A few pixels (4 % of the hand, 10 pixels for a hand 250 pixels long): the model reads tips to about that.
        const double tolerance = size * 0.04;
        for (int finger = 0; finger < 5; ++finger) {
            // A finger for which the drawing gives no tip is left out. The others may be off by 4
            // % of the hand's size, 10.4 px for a size of 260.
            if (!picture.tips[finger])
                continue;
            const QPointF at = found.at(tipJoints[finger]);
            QVERIFY2(distance(at, *picture.tips[finger]) <= tolerance,
                qPrintable(QStringLiteral("%1 at (%2, %3), drawn at (%4, %5)")
                               .arg(rawValue(tipJoints[finger]))
                               .arg(at.x())
                               .arg(at.y())
                               .arg(picture.tips[finger]->x())
                               .arg(picture.tips[finger]->y())));
        }
        // The wrist is allowed three times as much as the tips, about 31 px for a size of 260.
        QVERIFY(distance(found.at(HandJoint::wrist), picture.wrist) <= size * 0.12);
    }

    void cameraLayouts_data()
    {
        QTest::addColumn<QVideoFrameFormat::PixelFormat>("layout");

        QTest::newRow("packed YUV") << QVideoFrameFormat::Format_YUYV;
        QTest::newRow("blue first") << QVideoFrameFormat::Format_BGRX8888;
        QTest::newRow("red first") << QVideoFrameFormat::Format_RGBX8888;
    }

    // Camera frames in the layouts cameras deliver are read as the picture they show.
    void cameraLayouts()
    {
        QFETCH(QVideoFrameFormat::PixelFormat, layout);
        SKIP_WITHOUT_MODELS();
        const auto picture = DrawnHand::draw("eeeee");
        // Three bytes a pixel, red first, whatever format the drawing used; the loop below steps
        // through them with `in`.
        const QImage rgb = picture.image.convertToFormat(QImage::Format_RGB888);
        QVideoFrame frame(QVideoFrameFormat(rgb.size(), layout));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        for (int y = 0; y < rgb.height(); ++y) {
            const uchar* in = rgb.constScanLine(y);
            // Rows of a mapped frame may be padded, so each one starts at a multiple of
            // bytesPerLine and not of the width.
            uchar* out = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
            for (int x = 0; x < rgb.width(); ++x, in += 3) {
                if (layout == QVideoFrameFormat::Format_YUYV) {
                    // Video-range BT.601; each pair of pixels shares the first one's colour.
                    const double luma = 16 + (65.481 * in[0] + 128.553 * in[1] + 24.966 * in[2]) / 255;
                    // White comes to 16 + 219 = 235 and black to 16, the two ends of the video
                    // range.
                    out[2 * x] = uchar(std::lround(luma));
                    // Two pixels take four bytes: luma, blue difference, luma, red difference. The
                    // even pixel writes both colour bytes, the second of them at 2x + 3 in its
                    // neighbour's half, so the picture's width must be even.
                    if (x % 2 == 0) {
                        out[2 * x + 1]
                            = uchar(std::lround(128 + (-37.797 * in[0] - 74.203 * in[1] + 112.0 * in[2]) / 255));
                        out[2 * x + 3]
                            = uchar(std::lround(128 + (112.0 * in[0] - 93.786 * in[1] - 18.214 * in[2]) / 255));
                    }
                } else {
                    const bool blueFirst = layout == QVideoFrameFormat::Format_BGRX8888;
                    out[4 * x] = blueFirst ? in[2] : in[0];
                    out[4 * x + 1] = in[1];
                    out[4 * x + 2] = blueFirst ? in[0] : in[2];
                    out[4 * x + 3] = 255;
                }
            }
        }
        // The frame was mapped for writing only, so it has to be unmapped before the detector can
        // read it.
        frame.unmap();
        OnnxHandPoseDetector detector;
        const auto hands = detector.detect(frame);
        QVERIFY(hands);
        QCOMPARE(hands->size(), size_t(1));
        const QPointF tip = pixels(hands->front(), rgb.size()).at(HandJoint::middleTip);
        // The middle finger's tip is enough here, since drawnHands() checks the others. A picture
        // read with wrong rows or columns would put it elsewhere.
        QVERIFY2(distance(tip, *picture.tips[2]) <= 12, qPrintable(QStringLiteral("%1, %2").arg(tip.x()).arg(tip.y())));
    }

    void framesWithoutAHand_data()
    {
        QTest::addColumn<QImage>("image");

        QImage black(640, 480, QImage::Format_RGB32);
        black.fill(Qt::black);
        QImage noise(640, 480, QImage::Format_RGB32);
        // A fixed seed gives the same noise in each run, so a failure can be repeated.
        QRandomGenerator random(24);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, random.generate() | 0xff000000);
        QTest::newRow("black") << black;
        QTest::newRow("wall") << DrawnHand::wall();
        QTest::newRow("noise") << noise;
    }

    void framesWithoutAHand()
    {
        QFETCH(QImage, image);
        SKIP_WITHOUT_MODELS();
        OnnxHandPoseDetector detector;
        const auto hands = detector.detect(image);
        // The result must be present but empty: the detector looked, with one palm search, and
        // found nothing. A missing result would mean that the detection failed.
        QVERIFY(hands);
        QVERIFY(hands->empty());
        QCOMPARE(detector.palmDetections(), 1);
    }

    // While the hand stays in view, its joints place the next frame's square and the palm detector rests.
    void aTrackedHandNeedsNoPalmDetection()
    {
        SKIP_WITHOUT_MODELS();
        OnnxHandPoseDetector detector;
        for (int step = 0; step < 6; ++step) {
            // Over six pictures the hand moves 60 px and turns by 15 degrees in small steps, so
            // each time it still lies in the square placed from the joints before.
            const auto picture = DrawnHand::draw("eeeee", {640, 480}, QPointF(280 + 12 * step, 260), 240, 3 * step);
            const auto hands = detector.detect(picture.image);
            QVERIFY(hands);
            QCOMPARE(hands->size(), size_t(1));
            QVERIFY(distance(pixels(hands->front(), {640, 480}).at(HandJoint::middleTip), *picture.tips[2]) < 14);
        }
        // Only the first picture needed a search, as there was no hand to follow yet.
        QCOMPARE(detector.palmDetections(), 1);

        // Gone: the tracked square shows no hand, the palm detector looks and finds none.
        QVERIFY(detector.detect(DrawnHand::wall())->empty());
        // The search ran in the very call in which tracking failed, so a hand that has moved out
        // of its square can be found again without losing a frame.
        QCOMPARE(detector.palmDetections(), 2);
        // Back: found again, then tracked.
        QCOMPARE(detector.detect(DrawnHand::draw("eeeee").image)->size(), size_t(1));
        // The second of two equal pictures is tracked, so the count rises by one for the pair,
        // from 2 to 3.
        QCOMPARE(detector.detect(DrawnHand::draw("eeeee").image)->size(), size_t(1));
        QCOMPARE(detector.palmDetections(), 3);
    }

    // The engine on camera frames of a drawn hand: an open palm, a fist and a pinch, then no hand.
    void theEngineSeesDrawnGestures()
    {
        SKIP_WITHOUT_MODELS();
        using namespace std::chrono_literals;
        ManualClock clock;
        auto camera = std::make_shared<FakeCameraSource>();
        auto engine = HandGestureEngine::create({camera, std::make_shared<OnnxHandPoseDetector>()}, clock);
        // Events are written on the camera queue and read by the test. The handlers hold the lock
        // and the list by shared pointer, so both live as long as a handler can be called.
        auto lock = std::make_shared<std::mutex>();
        auto events = std::make_shared<QStringList>();
        const auto record = [lock, events](const QString& event) {
            std::lock_guard guard(*lock);
            events->append(event);
        };
        engine->onGestureBegan([record](Gesture gesture) { record('+' + rawValue(gesture)); });
        engine->onGestureEnded([record](Gesture gesture) { record('-' + rawValue(gesture)); });
        engine->onError([record](const QString& sentence) { record("error " + sentence); });
        engine->start();
        // Frames that arrive before the session has started are not taken, so the test waits for
        // it before showing anything.
        QTRY_VERIFY(camera->calls().contains("start"));

        const auto show = [&](const QImage& picture, int frames) {
            // The picture is converted once and delivered several times. Each delivery comes 70 ms
            // after the last, enough for the engine to look at every one.
            const QVideoFrame frame = DrawnHand::videoFrame(picture);
            for (int i = 0; i < frames; ++i) {
                clock.advance(70ms);
                QVERIFY(camera->deliver(frame));
            }
        };
        // A hand 200 pixels long, a little way from the camera: the pinch's tips then lie within a twentieth of the
        // picture of each other, as the engine asks, even where the model places them some pixels apart.
        show(DrawnHand::draw("eeeee", {640, 480}, {320, 260}, 200).image, 5);
        // Counted from the first open palm, the fist fills frames 6 to 10. It begins on frame 9,
        // its fourth, and the palm ends on frame 10, its fifth miss, which is why "+fist" comes
        // before "-openPalm" below. The pinch replaces the fist in the same way.
        show(DrawnHand::draw("fffff", {640, 480}, {320, 260}, 200).image, 5);
        show(DrawnHand::draw("pfeff", {640, 480}, {320, 260}, 200).image, 5);
        // Five pictures without a hand are just enough to end the pinch before the stop. This
        // matters because a stop itself ends no gesture in the log.
        show(DrawnHand::wall(), 5);
        engine->stop();
        std::lock_guard guard(*lock);
        // A gesture begins on its fourth frame and the previous one ends on the fifth frame without it.
        QCOMPARE(*events, QStringList({"+openPalm", "+fist", "-openPalm", "+pinch", "-fist", "-pinch"}));
    }

    void missingOrBrokenModels()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        OnnxHandPoseDetector missing(folder.path());
        QVERIFY(!missing.isAvailable());
        QCOMPARE(missing.unavailableReason(), QStringLiteral("no hand-pose model is installed on this system"));
        // A detector without models gives no result at all, which differs from the empty list for
        // a picture without a hand.
        QVERIFY(!missing.detect(DrawnHand::draw("eeeee").image));

        // Both files now exist but hold no network, so reading them is what fails, and that has a
        // sentence of its own. Each QFile is closed and written out at the end of its loop step,
        // before the next detector opens it.
        for (const char* name : {"palm_detection.onnx", "hand_landmark.onnx"}) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a model");
        }
        OnnxHandPoseDetector broken(folder.path());
        QVERIFY(!broken.isAvailable());
        QCOMPARE(broken.unavailableReason(), QStringLiteral("the hand-pose model could not be read"));
        QVERIFY(!broken.detect(DrawnHand::draw("eeeee").image));
    }
};

// With Qt Gui or Widgets in use this creates a GUI application, so a machine without a display
// needs a platform plugin such as offscreen.
QTEST_MAIN(HandPoseModelTests)
#include "HandPoseModelTests.moc"
