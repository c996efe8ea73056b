// SPDX-License-Identifier: Apache-2.0

// The overlay cursor's motion pieces: a flight's path over time, the bubble's reveal and pop-in, where the
// bubble goes beside the orb, and the cross-fade of the orb's looks.
#include "ZorvikAction/cursor/ActivityFade.h"
#include "ZorvikAction/cursor/BubbleLayout.h"
#include "ZorvikAction/cursor/CaptionReveal.h"
#include "ZorvikAction/cursor/CursorFlight.h"

#include <QTest>

#include <cmath>

namespace {

bool near(double a, double b, double tolerance = 1e-9)
{
    return std::abs(a - b) <= tolerance;
}

bool near(QPointF a, QPointF b, double tolerance = 1e-9)
{
    return near(a.x(), b.x(), tolerance) && near(a.y(), b.y(), tolerance);
}

} // namespace

class CursorMotionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void flightOverTime_data()
    {
        QTest::addColumn<double>("at");
        QTest::addColumn<QPointF>("center");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("arrived");
        // From (0, 0) to (800, 0), starting at 10 s: one second long, bowing up by 80 points at most.
        QTest::newRow("start") << 10.0 << QPointF(0, 0) << 1.0 << false;
        QTest::newRow("middle") << 10.5 << QPointF(400, -40) << 1.3 << false;
        QTest::newRow("arrival") << 11.0 << QPointF(800, 0) << 1.0 << true;
        QTest::newRow("late") << 12.5 << QPointF(800, 0) << 1.0 << true;
        QTest::newRow("before it started") << 9.0 << QPointF(0, 0) << 1.0 << false;
    }
    void flightOverTime()
    {
        QFETCH(double, at);
        QFETCH(QPointF, center);
        QFETCH(double, scale);
        QFETCH(bool, arrived);
        const CursorFlight flight = CursorFlight::make({0, 0}, {800, 0}, 10, QStringLiteral("Save"), false);
        QCOMPARE(flight.duration, 1.0);
        QCOMPARE(flight.control, QPointF(400, -80));
        const CursorFlight::Sample sample = flight.sample(at);
        QVERIFY2(near(sample.center, center),
            qPrintable(QStringLiteral("%1,%2").arg(sample.center.x()).arg(sample.center.y())));
        QVERIFY(near(sample.scale, scale));
        QCOMPARE(sample.arrived, arrived);
    }

    void flightEasesInAndOut()
    {
        const CursorFlight flight = CursorFlight::make({0, 0}, {0, 960}, 0, {}, true);
        QCOMPARE(flight.duration, 1.2);
        // Slow at both ends: the first and last tenth of the time cover far less than a tenth of the way.
        const double early = flight.sample(0.12).center.y();
        const double late = flight.sample(1.08).center.y();
        QVERIFY(early < 0.05 * 960);
        QVERIFY(late > 0.95 * 960);
        // Heading along the path: straight down the screen in the middle (π/2 with y downwards).
        QVERIFY(near(flight.sample(0.6).heading, std::acos(0.0)));
        // A flight of no length still takes the shortest time and stays put.
        const CursorFlight still = CursorFlight::make({5, 5}, {5, 5}, 0, {}, false);
        QCOMPARE(still.duration, 0.6);
        QCOMPARE(still.sample(0.3).center, QPointF(5, 5));
        QVERIFY(!still.sample(0.59).arrived);
        QVERIFY(still.sample(0.6).arrived);
    }

    void revealTypesOneCharacterPerDelay()
    {
        CaptionReveal reveal;
        reveal.start(QStringLiteral("Save"));
        QCOMPARE(reveal.count(), 4);
        QCOMPARE(reveal.shownCount(), 0);
        QCOMPARE(reveal.scale(), 0.5);
        // The first character is due at once; each next one 0.03 s to 0.06 s later, by chance.
        QVERIFY(reveal.advance(1.0, 1.0 / 60, 0).revealedOne);
        QCOMPARE(reveal.shownText(), QStringLiteral("S"));
        QCOMPARE(reveal.nextCharAt(), 1.03);
        QVERIFY(!reveal.advance(1.02, 1.0 / 60, 0).revealedOne);
        QVERIFY(reveal.advance(1.03, 1.0 / 60, 1).revealedOne);
        QCOMPARE(reveal.nextCharAt(), 1.09);
        QVERIFY(reveal.advance(1.10, 1.0 / 60, 0.5).revealedOne);
        QVERIFY(near(reveal.nextCharAt(), 1.145));
        // At most one per call, however late.
        const CaptionReveal::Step last = reveal.advance(5.0, 1.0 / 60, 0);
        QVERIFY(last.revealedOne && last.finished);
        QCOMPARE(reveal.shownText(), QStringLiteral("Save"));
        QVERIFY(!reveal.advance(6.0, 1.0 / 60, 0).revealedOne);
    }

    void revealCountsCharactersAsTheUserSeesThem()
    {
        // A family emoji (three people joined) and an e with a combining accent are one character each.
        const QString text = QStringLiteral("👨‍👩‍👧e\u0301!");
        CaptionReveal reveal;
        reveal.start(text);
        QCOMPARE(reveal.count(), 3);
        QStringList shown;
        for (double now = 0; !reveal.isComplete(); now += 0.1) {
            reveal.advance(now, 0.1, 0);
            shown.append(reveal.shownText().toString());
        }
        QCOMPARE(shown,
            (QStringList {QStringLiteral("👨‍👩‍👧"), QStringLiteral("👨‍👩‍👧e\u0301"), text}));
    }

    void popInOvershootsAndSettles()
    {
        CaptionReveal reveal;
        reveal.start(QStringLiteral("hi"));
        double highest = 0;
        for (int frame = 1; frame <= 120; ++frame) {
            reveal.advance(frame / 60.0, 1.0 / 60, 0);
            highest = std::max(highest, reveal.scale());
        }
        QVERIFY2(highest > 1.0 && highest < 1.2, qPrintable(QString::number(highest)));
        QVERIFY(near(reveal.scale(), 1, 0.005));
        // No time, no change.
        const double before = reveal.scale();
        reveal.advance(3, 0, 0);
        QCOMPARE(reveal.scale(), before);
    }

    void replacingAndClearingKeepThePopIn()
    {
        CaptionReveal reveal;
        reveal.start(QStringLiteral("what is"));
        reveal.advance(0, 0.1, 0);
        const double scale = reveal.scale();
        reveal.replace(QStringLiteral("what is the weather"));
        QCOMPARE(reveal.shownText(), QStringLiteral("what is the weather"));
        QVERIFY(reveal.isComplete());
        QCOMPARE(reveal.scale(), scale);
        reveal.clear();
        QCOMPARE(reveal.full(), QString());
        QCOMPARE(reveal.shownCount(), 0);
        QCOMPARE(reveal.scale(), scale);
    }

    void bubbleFrame_data()
    {
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<bool>("withScreen");
        QTest::addColumn<QRectF>("frame");
        // Text 100x14: pill 118x24, window 158x64; orb 22 wide; the bubble's middle 16 below the orb.
        QTest::newRow("right of the orb") << QPointF(400, 300) << true << QRectF(400 + 11 + 12 - 20, 316 - 32, 158, 64);
        QTest::newRow("flipped near the right edge")
            << QPointF(1200, 300) << true << QRectF(1200 - 11 - 12 - 118 - 20, 284, 158, 64);
        QTest::newRow("no screen: always right") << QPointF(1200, 300) << false << QRectF(1200 + 23 - 20, 284, 158, 64);
        QTest::newRow("no vertical clamp") << QPointF(400, 790) << true << QRectF(403, 806 - 32, 158, 64);
    }
    void bubbleFrame()
    {
        QFETCH(QPointF, anchor);
        QFETCH(bool, withScreen);
        QFETCH(QRectF, frame);
        const std::optional<QRectF> screen = withScreen ? std::optional(QRectF(0, 0, 1280, 800)) : std::nullopt;
        QCOMPARE(BubbleLayout::frame(anchor, QSizeF(100, 14), 22, screen), frame);
    }

    void aBubbleWiderThanTheRoomLeftIsPushedToTheScreensEdge()
    {
        // A second screen to the right of the first: the bubble stays on the screen it is given.
        const QRectF screen(1280, 0, 1920, 1080);
        const qreal widest = BubbleLayout::widestText(screen);
        QCOMPARE(widest, 1920 - 24 - 18);
        const QRectF frame = BubbleLayout::frame(QPointF(1400, 500), QSizeF(widest, 14), 22, screen);
        QCOMPARE(frame.left() + BubbleLayout::margin, 1280.0);
        QVERIFY(frame.left() + BubbleLayout::margin + widest + 18 <= screen.right());
        QVERIFY(BubbleLayout::widestText(std::nullopt) > 0);
        QVERIFY(BubbleLayout::widestText(QRectF(0, 0, 10, 10)) > 0);
    }

    void glassFollowsThePopIn_data()
    {
        QTest::addColumn<QSizeF>("bounds");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("alpha");
        QTest::newRow("full size") << QSizeF(158, 64) << 1.0 << true << QRectF(20, 20, 118, 24) << 8.0 << 1.0;
        QTest::newRow("half size") << QSizeF(158, 64) << 0.5 << true << QRectF(49.5, 26, 59, 12) << 4.0 << 0.5;
        QTest::newRow("overshoot") << QSizeF(158, 64) << 1.1 << true << QRectF(14.1, 18.8, 129.8, 26.4) << 8.8 << 1.0;
        QTest::newRow("never vanishes") << QSizeF(158, 64) << 0.0 << true << QRectF(78.41, 31.88, 1.18, 0.24) << 0.08
                                        << 0.01;
        QTest::newRow("too small for a pill") << QSizeF(41, 64) << 1.0 << false << QRectF() << 0.0 << 0.0;
    }
    void glassFollowsThePopIn()
    {
        QFETCH(QSizeF, bounds);
        QFETCH(double, scale);
        QFETCH(bool, present);
        QFETCH(QRectF, rect);
        QFETCH(double, radius);
        QFETCH(double, alpha);
        const auto glass = BubbleLayout::glass(bounds, scale);
        QCOMPARE(glass.has_value(), present);
        if (!glass)
            return;
        QVERIFY(near(glass->rect.x(), rect.x(), 1e-6) && near(glass->rect.y(), rect.y(), 1e-6));
        QVERIFY(near(glass->rect.width(), rect.width(), 1e-6) && near(glass->rect.height(), rect.height(), 1e-6));
        QVERIFY(near(glass->radius, radius));
        QVERIFY(near(glass->alpha, alpha));
    }

    void looksCrossFade()
    {
        ActivityFade fade;
        QCOMPARE(fade.opacity(u"idle"), 1.0);
        fade.setActivity(QStringLiteral("thinking"));
        QCOMPARE(fade.activity(), QStringLiteral("idle"));
        fade.setActivity(QStringLiteral("listening"));
        QCOMPARE(fade.activity(), QStringLiteral("listening"));
        // A first-order approach with a 0.2 s time constant: a tenth of a second goes half way.
        fade.step(0.1);
        QCOMPARE(fade.opacity(u"listening"), 0.5);
        QCOMPARE(fade.opacity(u"idle"), 0.5);
        // A step of 0.2 s or more arrives.
        fade.step(0.5);
        QCOMPARE(fade.opacity(u"listening"), 1.0);
        QCOMPARE(fade.opacity(u"idle"), 0.0);
        QCOMPARE(fade.opacity(u"speaking"), 0.0);
        QCOMPARE(fade.opacity(u"bogus"), 0.0);
    }
};

QTEST_GUILESS_MAIN(CursorMotionTests)
#include "CursorMotionTests.moc"
