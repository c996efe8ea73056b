// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/FakePointerDesk.h"
#include "ZorvikGesture/PinchDragMapper.h"
#include "ZorvikGesture/PinchDragPointer.h"
#include "ZorvikGesture/PointerClamp.h"

#include <QTest>

#include <limits>

namespace {

// "5.6,0" for a delta, "none" for no output.
QString written(const std::optional<PinchDragMapper::Delta>& delta)
{
    // No output is written differently from a zero delta, so the tables can tell the two apart.
    if (!delta)
        return QStringLiteral("none");
    // Six significant digits hide the rounding noise of steps such as 0.51 - 0.5, so rows can hold
    // plain decimals.
    return QStringLiteral("%1,%2").arg(QString::number(delta->dx, 'g', 6), QString::number(delta->dy, 'g', 6));
}

PinchDragMapper engineMapper()
{
    // Smoothing factor, gain and dead zone, in that order. A first step of 0.01 gives 0.01 * 1400
    // = 14, of which 0.4 comes out at once: 5.6.
    return PinchDragMapper(0.4, 1400, 0.002);
}

} // namespace

// Follows a pinch drag from hand positions to a pointer on the displays: the mapper turns
// successive points into smoothed deltas, the clamp keeps a target on a display, and the dragger
// adds a delta to the pointer's location and posts the clamped result. The mapper remembers its
// last point and its smoothing, so its rows are sequences; the clamp rows are single calls. A fake
// desk plays both the pointer and the displays, so no real screen is touched.
class PointerMappingTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dragMapping_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<QStringList>("deltas");

        QTest::newRow("the first point only sets the start") << QList<QPointF> {{0.5, 0.5}} << QStringList {"none"};
        // With the hand at rest each output is 0.6 of the one before: 5.6, 3.36, 2.016, 1.2096,
        // 0.72576. The next would be about 0.435, which is small enough to be dropped.
        QTest::newRow("a move, then the hand at rest")
            << QList<QPointF> {{0.5, 0.5}, {0.51, 0.5}, {0.51, 0.5}, {0.51, 0.5}, {0.51, 0.5}, {0.51, 0.5}, {0.51, 0.5}}
            << QStringList {"none", "5.6,0", "3.36,0", "2.016,0", "1.2096,0", "0.72576,0", "none"};
        // The 0.0019 step is ignored, but its point still becomes the new reference: the next step
        // counts as 0.01 and gives 5.6, where 0.0119 from the start would give 6.664.
        QTest::newRow("a move inside the dead zone leaves no trace")
            << QList<QPointF> {{0.5, 0.5}, {0.5019, 0.5}, {0.5119, 0.5}} << QStringList {"none", "none", "5.6,0"};
        // Steps of 0.0015 are each measured from the previous point, so a total drift of 0.006
        // still yields nothing.
        QTest::newRow("jitter never adds up") << QList<QPointF> {{0.5, 0.5}, {0.5015, 0.5}, {0.503, 0.5}, {0.5045, 0.5},
            {0.506, 0.5}} << QStringList {"none", "none", "none", "none", "none"};
        // The axes are smoothed apart and keep their signs: -0.006 * 1400 * 0.4 = -3.36 and 0.008
        // * 1400 * 0.4 = 4.48.
        QTest::newRow("up and to the left")
            << QList<QPointF> {{0.5, 0.5}, {0.494, 0.508}} << QStringList {"none", "-3.36,4.48"};
        // Each step adds 5.6 to 0.6 of the last output: 0.6 * 5.6 + 5.6 = 8.96, then 0.6 * 8.96 +
        // 5.6 = 10.976, approaching the full 14.
        QTest::newRow("a steady sweep builds up") << QList<QPointF> {{0.3, 0.5}, {0.31, 0.5}, {0.32, 0.5}, {0.33, 0.5}}
                                                  << QStringList {"none", "5.6,0", "8.96,0", "10.976,0"};
    }

    void dragMapping()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(QStringList, deltas);
        PinchDragMapper mapper = engineMapper();
        QStringList seen;
        for (QPointF point : points)
            seen.append(written(mapper.update(point)));
        QCOMPARE(seen, deltas);
    }

    void aSweepThenStillnessNeverTurnsBack()
    {
        PinchDragMapper mapper = engineMapper();
        mapper.update({0.2, 0.7});
        // A step of 0.4 on each axis puts out 224 and -224, which the still frames below then wear
        // down.
        mapper.update({0.6, 0.3});
        int outputs = 0;
        for (int i = 0; i < 40; ++i) {
            if (const auto delta = mapper.update({0.6, 0.3})) {
                ++outputs;
                // The tail may only shrink towards zero; a change of sign would pull the pointer
                // back after the hand has stopped.
                QVERIFY(delta->dx > 0);
                QVERIFY(delta->dy < 0);
            }
        }
        QVERIFY(outputs > 3);
        // After forty still frames the remainder is far below the smallest delta that is put out.
        QCOMPARE(mapper.update({0.6, 0.3}), std::nullopt);
    }

    void resetForgetsThePointAndTheSmoothing()
    {
        PinchDragMapper mapper = engineMapper();
        mapper.update({0.5, 0.5});
        QVERIFY(mapper.update({0.6, 0.5}));
        mapper.reset();
        // Had the old point been kept, this would be a leap of -0.5 on the x axis.
        QCOMPARE(mapper.update({0.1, 0.1}), std::nullopt);
        // Exactly the output of a first step: anything left of the 56 from before the reset would
        // alter it.
        QCOMPARE(written(mapper.update({0.11, 0.1})), QStringLiteral("5.6,0"));
        QCOMPARE(mapper.alpha(), 0.4);
        QCOMPARE(mapper.gain(), 1400.0);
        QCOMPARE(mapper.deadZone(), 0.002);
    }

    void clamp_data()
    {
        QTest::addColumn<QList<QRectF>>("displays");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QPointF>("clamped");

        const QRectF laptop(0, 0, 1440, 900);
        const QRectF right(1440, 0, 1920, 1080);
        // With nothing to clamp onto, the point passes through unchanged.
        QTest::newRow("no displays") << QList<QRectF> {} << QPointF(-5000, 7) << QPointF(-5000, 7);
        QTest::newRow("left of the display") << QList {laptop} << QPointF(-50, 300) << QPointF(0, 300);
        // The right and bottom edges lie outside a display, so the furthest a clamped point gets
        // is the edge minus one: 1440 becomes 1439.
        QTest::newRow("on the excluded right edge") << QList {laptop} << QPointF(1440, 300) << QPointF(1439, 300);
        QTest::newRow("below and right") << QList {laptop} << QPointF(2000, 1000) << QPointF(1439, 899);
        QTest::newRow("above and left") << QList {laptop} << QPointF(-10, -10) << QPointF(0, 0);
        // A point already on a display is returned as it is, even past 1439 and 899, so fractions
        // survive.
        QTest::newRow("inside, between pixels") << QList {laptop} << QPointF(1439.5, 899.5) << QPointF(1439.5, 899.5);
        QTest::newRow("inside the second display")
            << QList {laptop, right} << QPointF(2000, 1050) << QPointF(2000, 1050);
        // Clamping onto the laptop moves the point by 51, onto the right display by 440, so it
        // stays on the laptop.
        QTest::newRow("under the shorter display") << QList {laptop, right} << QPointF(1000, 950) << QPointF(1000, 899);
        QTest::newRow("under the taller one") << QList {laptop, right} << QPointF(1500, 1200) << QPointF(1500, 1079);
        // The candidates are 99 and 200, both 50.5 away. The distance runs to the clamped point,
        // not to the edge at 100.
        QTest::newRow("a tie goes to the first listed")
            << QList<QRectF> {{0, 0, 100, 100}, {200, 0, 100, 100}} << QPointF(149.5, 50) << QPointF(99, 50);
        QTest::newRow("the same tie, listed the other way")
            << QList<QRectF> {{200, 0, 100, 100}, {0, 0, 100, 100}} << QPointF(149.5, 50) << QPointF(200, 50);
        // Half a point further right, 99 is 51 away and 200 is 50, so listing order no longer
        // matters.
        QTest::newRow("the nearer one wins")
            << QList<QRectF> {{0, 0, 100, 100}, {200, 0, 100, 100}} << QPointF(150, 50) << QPointF(200, 50);
        QTest::newRow("a display left of the primary")
            << QList<QRectF> {{-1280, 0, 1280, 1024}, laptop} << QPointF(-2000, 100) << QPointF(-1280, 100);
        // Negative sizes are normalized first; this is the laptop rectangle described from its
        // bottom right corner.
        QTest::newRow("a rectangle given inside out")
            << QList<QRectF> {{1440, 900, -1440, -900}} << QPointF(2000, 1000) << QPointF(1439, 899);
        // The upper limit, 10 + 0.5 - 1 = 9.5, falls below the lower limit of 10, and the upper
        // one wins.
        QTest::newRow("thinner than one point")
            << QList<QRectF> {{10, 10, 0.5, 0.5}} << QPointF(0, 0) << QPointF(9.5, 9.5);
    }

    void clamp()
    {
        QFETCH(QList<QRectF>, displays);
        QFETCH(QPointF, point);
        QFETCH(QPointF, clamped);
        QCOMPARE(PointerClamp::clamp(point, std::vector<QRectF>(displays.begin(), displays.end())), clamped);
    }

    void clampIntoOneDisplayAlwaysBounds()
    {
        // Unlike the clamp onto the displays, the clamp into one rectangle does not ask whether the point is on it.
        const QRectF laptop(0, 0, 1440, 900);
        QCOMPARE(PointerClamp::clamp(QPointF(1439.5, 899.5), laptop), QPointF(1439, 899));
        QCOMPARE(PointerClamp::clamp(QPointF(700, 450), laptop), QPointF(700, 450));
        QCOMPARE(PointerClamp::clamp(QPointF(-1, 2000), laptop), QPointF(0, 899));
    }

    void pinchDragMovesThePointerOnTheDisplays_data()
    {
        QTest::addColumn<QList<QRectF>>("displays");
        QTest::addColumn<std::optional<QPointF>>("pointer");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QStringList>("moves");

        const QList<QRectF> laptop {{0, 0, 1440, 900}};
        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        QTest::newRow("within the display")
            << laptop << std::optional(QPointF(100, 100)) << QPointF(10, -5) << QStringList {"move 110,95"};
        QTest::newRow("off the right edge")
            << laptop << std::optional(QPointF(1430, 300)) << QPointF(50, 0) << QStringList {"move 1439,300"};
        QTest::newRow("off the top left corner")
            << laptop << std::optional(QPointF(5, 5)) << QPointF(-40, -40) << QStringList {"move 0,0"};
        QTest::newRow("no displays: not clamped")
            << QList<QRectF> {} << std::optional(QPointF(5, 5)) << QPointF(-40, 0) << QStringList {"move -35,5"};
        QTest::newRow("pointer unreadable") << laptop << std::optional<QPointF>() << QPointF(1, 1) << QStringList {};
        // Tried with and without displays: NaN must stop the move in both cases, not just where
        // there is something to clamp to.
        QTest::newRow("a delta that is not a number")
            << laptop << std::optional(QPointF(5, 5)) << QPointF(nan, 0) << QStringList {};
        QTest::newRow("not a number without displays")
            << QList<QRectF> {} << std::optional(QPointF(5, 5)) << QPointF(0, nan) << QStringList {};
    }

    void pinchDragMovesThePointerOnTheDisplays()
    {
        QFETCH(QList<QRectF>, displays);
        QFETCH(std::optional<QPointF>, pointer);
        QFETCH(QPointF, delta);
        QFETCH(QStringList, moves);
        auto desk = std::make_shared<FakePointerDesk>();
        desk->setDisplays({displays.begin(), displays.end()});
        desk->setLocation(pointer);
        // The same desk is passed as pointer and as display bounds.
        PinchDragPointer dragger(desk, desk);
        const auto posted = dragger.move(delta.x(), delta.y());
        QCOMPARE(desk->moves(), moves);
        // A position is returned exactly when a move was posted; the rows without moves expect no
        // value.
        QCOMPARE(posted.has_value(), !moves.isEmpty());
    }

    void aRefusedMoveIsReported()
    {
        auto desk = std::make_shared<FakePointerDesk>();
        desk->setMovesPosted(false);
        PinchDragPointer dragger(desk, desk);
        // The target would be 3,4, but a refused move must not be returned as if the pointer had
        // got there.
        QCOMPARE(dragger.move(3, 4), std::nullopt);
        QCOMPARE(desk->location(), QPointF(0, 0));
    }
};

// No application object is created: the fake desk makes a display server unnecessary.
QTEST_APPLESS_MAIN(PointerMappingTests)
#include "PointerMappingTests.moc"
