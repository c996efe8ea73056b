// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchDashboardLayout.h"

#include <QTest>

using namespace NotchDashboardLayout;

// Pins the pure layout functions of the notch dashboard to exact numbers, from the panel's outer
// size down to each item in it. shapeSize() gives a size, shape() centres it within the window's
// width and adds radii and shadow, and outline(), content() and meterBars() work from that shape.
// Separate tables cover which parts are visible, and the last test covers what counts as a tap.
// The functions keep no state between calls, so the tests can run in any order and share just the
// constants below.
Q_DECLARE_METATYPE(NotchDisplayGeometry)
Q_DECLARE_METATYPE(Visibility)

namespace {

const NotchDisplayGeometry screen {QRectF(0, 0, 1280, 800), 0, std::nullopt, std::nullopt};
// The strip edges leave a housing 180 wide around the middle at 756, so half of it, 90, is what
// labels have to clear on each side.
const NotchDisplayGeometry laptop {QRectF(0, 0, 1512, 982), 38, 666.0, 846.0};
// The width in which shapes are centred. A 600 wide panel therefore runs from x = 30 to 630 and a
// 260 wide band from 200 to 460, and most expected positions start from these edges.
constexpr qreal bounds = 660;
// The first three are the button widths and the last is the keycaps' width, as the rectangles in
// labelsKeepClearOfTheNotch() show.
const ControlWidths widths {28, 28, 28, 48};

// Fills Visibility by position, so the parameter order has to match the order of its fields. The
// table passes 1 and 0 to keep its rows short.
Visibility seen(bool labels, bool meter, bool hints, bool caption, bool controls, bool close, bool card, bool screen)
{
    return {labels, meter, hints, caption, controls, close, card, screen};
}

} // namespace

class NotchLayoutTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The open height is the notch row plus one body: a hosted screen first, then a decision at
    // 350, then a card at its own height, and 96 when there is none of these.
    void shapeSizes_data()
    {
        QTest::addColumn<NotchDisplayGeometry>("display");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("decision");
        QTest::addColumn<std::optional<qreal>>("cardBody");
        QTest::addColumn<std::optional<qreal>>("hosted");
        QTest::addColumn<QSizeF>("size");

        const std::optional<qreal> none;
        QTest::newRow("collapsed, no notch")
            << screen << false << true << std::optional<qreal>(200) << none << QSizeF(260, 32);
        QTest::newRow("collapsed, notch") << laptop << false << false << none << none << QSizeF(260, 38);
        QTest::newRow("home") << screen << true << false << none << none << QSizeF(600, 128);
        QTest::newRow("decision outranks a card")
            << screen << true << true << std::optional<qreal>(120) << none << QSizeF(600, 382);
        QTest::newRow("card") << laptop << true << false << std::optional<qreal>(110) << none << QSizeF(600, 148);
        QTest::newRow("screen") << screen << true << true << none << std::optional<qreal>(620) << QSizeF(600, 652);
        // The body is cut to 600 - 32 - 24 = 544, which with the row makes 576 and leaves 24 free
        // below the panel.
        QTest::newRow("screen taller than the display")
            << NotchDisplayGeometry {QRectF(0, 0, 1024, 600), 0, std::nullopt, std::nullopt} << true << false << none
            << std::optional<qreal>(620) << QSizeF(600, 576);
        // Just 144 would fit here, but a hosted body is never lower than 240. The panel becomes 32
        // + 240 = 272 high, taller than the display itself.
        QTest::newRow("screen on a tiny display")
            << NotchDisplayGeometry {QRectF(0, 0, 800, 200), 0, std::nullopt, std::nullopt} << true << false << none
            << std::optional<qreal>(620) << QSizeF(600, 272);
    }

    void shapeSizes()
    {
        QFETCH(NotchDisplayGeometry, display);
        QFETCH(bool, expanded);
        QFETCH(bool, decision);
        QFETCH(std::optional<qreal>, cardBody);
        QFETCH(std::optional<qreal>, hosted);
        QFETCH(QSizeF, size);
        QCOMPARE(shapeSize(display, expanded, decision, cardBody, hosted), size);
    }

    void radiiAndShadow()
    {
        const Shape band = shape(QSizeF(260, 32), bounds, false);
        QCOMPARE(band.rect, QRectF(200, 0, 260, 32));
        // 15 stays just under the limit of half the band's height, 16, so no clamping happens
        // here.
        QCOMPARE(band.bottomRadius, 15.0);
        QCOMPARE(band.shoulderRadius, 0.5);
        QCOMPARE(band.shadowOpacity, 0.0);

        const Shape panel = shape(QSizeF(600, 128), bounds, true);
        QCOMPARE(panel.rect, QRectF(30, 0, 600, 128));
        QCOMPARE(panel.bottomRadius, 24.0);
        QCOMPARE(panel.shoulderRadius, 24.0);
        QCOMPARE(panel.shadowRadius, 11.0);
        QCOMPARE(panel.shadowOpacity, 0.6);
        QCOMPARE(panel.shadowOffset, 14.0);

        // A shape smaller than twice a radius clamps it to half its width or height.
        const Shape low = shape(QSizeF(600, 20), bounds, true);
        // Half of the height 20 is 10, which replaces the open panel's usual 24 for both radii.
        QCOMPARE(low.bottomRadius, 10.0);
        QCOMPARE(low.shoulderRadius, 10.0);
        const Shape thin = shape(QSizeF(16, 32), bounds, false);
        // Here the width is the smaller side: 16 / 2 = 8 replaces the closed band's 15.
        QCOMPARE(thin.bottomRadius, 8.0);
    }

    // Probes points on either side of the curved edges, since the bounding rectangle alone would
    // not show whether a corner is rounded or a shoulder curves the right way.
    void outlineHangsFromTheTop()
    {
        const Shape panel = shape(QSizeF(600, 128), bounds, true);
        const QPainterPath path = outline(panel);
        // The shoulders flare 24 points beyond the sides along the top edge.
        QCOMPARE(path.boundingRect(), QRectF(6, 0, 648, 128));
        QVERIFY(path.contains(QPointF(330, 64)));
        // One point inside the left side, and still on its straight part: the bottom corner starts
        // at 128 - 24 = 104.
        QVERIFY(path.contains(QPointF(31, 100)));
        QVERIFY(!path.contains(QPointF(31, 127))); // the rounded bottom corner
        QVERIFY(path.contains(QPointF(20, 1))); // inside the flare, near the top edge
        QVERIFY(!path.contains(QPointF(20, 20))); // outside the flare
    }

    // Both ends must return the given shapes exactly, so an animation starts and stops without a
    // jump. Halfway, x is (200 + 30) / 2 = 115 and the size is 430 by 80.
    void interpolation()
    {
        const Shape band = shape(QSizeF(260, 32), bounds, false);
        const Shape panel = shape(QSizeF(600, 128), bounds, true);
        QCOMPARE(interpolate(band, panel, 0), band);
        QCOMPARE(interpolate(band, panel, 1), panel);
        const Shape half = interpolate(band, panel, 0.5);
        QCOMPARE(half.rect, QRectF(115, 0, 430, 80));
        // Overshooting past the panel keeps the radii within what the shape can hold.
        const Shape past = interpolate(panel, band, 1.3);
        // At 1.3 the height is 128 - 1.3 * 96 = 3.2, while the plain interpolated radius would be
        // 24 - 1.3 * 9 = 12.3. It has to be cut to at most 1.6.
        QVERIFY(past.bottomRadius <= std::min(past.rect.width(), past.rect.height()) / 2);
        QVERIFY(past.rect.height() >= 0);
    }

    // A card's body is the desired height plus 24, rounded up to a whole point and kept between 96
    // and 350.
    void cardBodies_data()
    {
        QTest::addColumn<qreal>("desired");
        QTest::addColumn<qreal>("body");

        QTest::newRow("lite card") << 34.0 << 96.0;
        QTest::newRow("mission") << 86.0 << 110.0;
        // 100.2 + 24 = 124.2 rounds up to 125, so the content is not cut by a fraction of a point.
        QTest::newRow("fractional") << 100.2 << 125.0;
        QTest::newRow("very tall") << 900.0 << 350.0;
    }

    void cardBodies()
    {
        QFETCH(qreal, desired);
        QFETCH(qreal, body);
        QCOMPARE(cardBodyHeight(desired), body);
    }

    void labelsKeepClearOfTheNotch()
    {
        const Shape panel = shape(QSizeF(600, 128), bounds, true);
        const Content c = content(screen, panel, bounds, true, false, false, widths);
        // 98 points clear on each side of the centre without a notch.
        QCOMPARE(c.nameLabel, QRectF(67, 7, 330 - 98 - 67, 18));
        QCOMPARE(c.stateLabel.left(), 330 + 98);
        // The label ends 12 before the meter, which is 42 wide and ends 20 inside the panel's
        // right edge.
        QCOMPARE(c.stateLabel.right(), 630 - 20 - 42 - 12);
        QCOMPARE(c.stateDot, QRectF(50, 11.5, 9, 9));
        QCOMPARE(c.askField, QRectF(50, 42.5, 560, 28));
        // The buttons are placed from the right: the cog ends at 630 - 20 = 610, and each next one
        // sits 8 further left. The keycaps follow in the same way, ending at 502.
        QCOMPARE(c.cog, QRectF(582, 84, 28, 28));
        QCOMPARE(c.dockButton, QRectF(546, 84, 28, 28));
        QCOMPARE(c.connectionsButton, QRectF(510, 84, 28, 28));
        QCOMPARE(c.keycaps, QRectF(454, 88, 48, 20));
        QCOMPARE(c.hintTitle, QRectF(50, 78.5, 454 - 16 - 50, 19));
        QCOMPARE(c.hintSubtitle, QRectF(50, 101.5, 454 - 16 - 50, 16));
        // The caption runs to 16 before the connections button and so crosses the keycaps' place.
        // That works because visibilityTable_data() has no row with both hints and caption.
        QCOMPARE(c.caption, QRectF(50, 89, 510 - 16 - 50, 18));
        QCOMPARE(c.decisionSlot, QRectF(42, 40, 576, 128 - 32 - 16));
        QCOMPARE(c.screenSlot, QRectF(30, 32, 600, 96));
        QCOMPARE(c.eyeTooltip, std::nullopt);

        const Content notched
            = content(laptop, shape(QSizeF(600, 134), bounds, true), bounds, true, false, false, widths);
        // With a housing the clearance is half its width plus 8, which comes to the same 98 as
        // without one.
        QCOMPARE(notched.nameLabel.right(), 330 - 90 - 8);
        QCOMPARE(notched.stateLabel.left(), 330 + 90 + 8);
        // Labels are centred on the notch row: (38 - 18) / 2 = 10 here, against 7 on a 32 high
        // row.
        QCOMPARE(notched.nameLabel.top(), 10.0);
    }

    void watchEye()
    {
        const Shape band = shape(QSizeF(260, 32), bounds, false);
        const Content plain = content(screen, band, bounds, false, false, false, widths);
        // Without the eye the dot's centre is 20 inside the band's right edge.
        QCOMPARE(plain.stateDot, QRectF(460 - 20 - 4.5, 11.5, 9, 9));
        const Content watching = content(screen, band, bounds, false, false, true, widths);
        // The dot moves left to make room: it ends at 435, 5 before the eye, and the eye ends at
        // 454, 6 inside the band.
        QCOMPARE(watching.stateDot, QRectF(426, 11.5, 9, 9));
        QCOMPARE(watching.watchEye, QRectF(440, 11, 14, 10));

        const Shape panel = shape(QSizeF(600, 128), bounds, true);
        const Content open = content(screen, panel, bounds, true, false, true, widths);
        // The meter starts at 630 - 62 = 568, and the eye ends 8 before it.
        QCOMPARE(open.watchEye, QRectF(630 - 62 - 22, 11, 14, 10));
        QCOMPARE(open.stateLabel.right(), open.watchEye.left() - 12); // the label stops before the eye
        // A square of 22 around the eye's centre at (553, 16), so it is easier to hit than the 14
        // by 10 drawing.
        QCOMPARE(open.eyeTooltip, std::optional(QRectF(542, 5, 22, 22)));
        const Content hosting = content(screen, panel, bounds, true, true, false, widths);
        // While a screen is hosted the close button takes the meter's place, so the label stops 12
        // before a 24 wide button.
        QCOMPARE(hosting.stateLabel.right(), 630 - 20 - 24 - 12);
        QCOMPARE(hosting.closeButton, QRectF(586, 4, 24, 24));
    }

    void meter()
    {
        std::array<double, HUDWave::barCount> heights {21, 5, 10, 3, 21, 7, 14};
        const QList<QRectF> collapsed = meterBars(heights, screen, shape(QSizeF(260, 32), bounds, false), false);
        QCOMPARE(collapsed.size(), 7);
        QCOMPARE(collapsed[0], QRectF(200 + 5.25, 16 - 7.35, 2.5, 14.7)); // 70 % as tall
        // 70 % of 5 is 3.5 and of 3 is 2.1, so both bars are raised to the minimum of 5.
        QCOMPARE(collapsed[1].height(), 5.0); // never below 5
        QCOMPARE(collapsed[3].height(), 5.0);
        // Six steps of 4.5 separate the first bar from the last. In the open panel the step is
        // 6.5, which gives 39.
        QCOMPARE(collapsed[6].left(), 200 + 5.25 + 27);

        const QList<QRectF> expanded = meterBars(heights, screen, shape(QSizeF(600, 128), bounds, true), true);
        QCOMPARE(expanded[0], QRectF(630 - 62, 16 - 10.5, 3, 21));
        QCOMPARE(expanded[3].height(), 5.0);
        QCOMPARE(expanded[6].left(), 568 + 39);
        // Centred on the notch row of a notched display.
        const QList<QRectF> notched = meterBars(heights, laptop, shape(QSizeF(600, 134), bounds, true), true);
        QCOMPARE(notched[0].center().y(), 19.0);
    }

    // The collapsed band shows at most the meter. Open, a hosted screen comes before a decision or
    // receipt card, and a card comes before caption, hints and controls.
    void visibilityTable_data()
    {
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<bool>("hosting");
        QTest::addColumn<bool>("decision");
        QTest::addColumn<bool>("receipt");
        QTest::addColumn<bool>("caption");
        QTest::addColumn<Visibility>("visible");

        QTest::newRow("collapsed") << false << false << true << true << true << seen(0, 1, 0, 0, 0, 0, 0, 0);
        QTest::newRow("collapsed, hosting") << false << true << false << false << false << seen(0, 0, 0, 0, 0, 0, 0, 0);
        QTest::newRow("home, hints") << true << false << false << false << false << seen(1, 1, 1, 0, 1, 0, 0, 0);
        QTest::newRow("home, caption") << true << false << false << false << true << seen(1, 1, 0, 1, 1, 0, 0, 0);
        QTest::newRow("decision") << true << false << true << false << true << seen(1, 1, 0, 0, 0, 0, 1, 0);
        QTest::newRow("receipt") << true << false << false << true << false << seen(1, 1, 0, 0, 0, 0, 1, 0);
        // The pending decision does not show its card while a screen is hosted. The meter gives
        // way to the close button.
        QTest::newRow("screen over a decision")
            << true << true << true << false << false << seen(1, 0, 0, 0, 0, 1, 0, 1);
    }

    void visibilityTable()
    {
        QFETCH(bool, expanded);
        QFETCH(bool, hosting);
        QFETCH(bool, decision);
        QFETCH(bool, receipt);
        QFETCH(bool, caption);
        QFETCH(Visibility, visible);
        QCOMPARE(visibility(expanded, hosting, decision, receipt, caption), visible);
    }

    void taps()
    {
        const QRectF panel(30, 0, 600, 128);
        QCOMPARE(tapBand(panel, 32, false), std::nullopt);
        const QRectF band = *tapBand(panel, 32, true);
        QCOMPARE(band, QRectF(30, 0, 600, 32));
        // The band is never taller than the panel, so a panel 20 high gives a band of 20 and not
        // 32.
        QCOMPARE(*tapBand(QRectF(200, 0, 260, 20), 32, true), QRectF(200, 0, 260, 20));
        // The limit applies to each axis separately: this move is about 5.7 long on the diagonal
        // but 4 in x and 4 in y.
        QVERIFY(isTap(QPointF(300, 10), QPointF(304, 14), band)); // 4 points itself still counts
        QVERIFY(!isTap(QPointF(300, 10), QPointF(304.5, 10), band));
        QVERIFY(!isTap(QPointF(300, 10), QPointF(300, 15), band));
        // The move of 3 is short enough, but both the press and the release must lie inside the
        // band.
        QVERIFY(!isTap(QPointF(300, 30), QPointF(300, 33), band)); // released below the row
        QVERIFY(!isTap(QPointF(300, 60), QPointF(300, 60), band));
    }
};

// No window system is needed, because rectangles and painter paths are computed without drawing
// anything.
QTEST_GUILESS_MAIN(NotchLayoutTests)
#include "NotchLayoutTests.moc"
