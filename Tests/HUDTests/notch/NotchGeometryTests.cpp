// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchDashboardMetrics.h"
#include "ZorvikHUD/notch/NotchHoverGate.h"
#include "ZorvikKit/ManualClock.h"

#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// Checks where NotchDashboardMetrics puts the notch panel's window and hover regions, and when
// NotchHoverGate opens and closes the panel, using plain numbers and no real display. The metrics
// tests are table driven: a _data slot fills rows that the slot of the same name fetches, and the
// column types are declared as metatypes here so that rows can hold them. The gate tests send
// pointer positions through small helpers, advance a manual clock and compare the list of
// callbacks. init() and cleanup() run around each test and each row, so no gate or callback list
// carries over, while the clock keeps its time.
Q_DECLARE_METATYPE(NotchDisplayGeometry)
Q_DECLARE_METATYPE(std::optional<NotchDisplayGeometry>)
Q_DECLARE_METATYPE(QList<NotchDisplayGeometry>)

namespace {

// Both strip edges stay empty. With the zero inset this makes hasNotch() false and the notch
// height fall back to 32.
NotchDisplayGeometry plain(QRectF frame)
{
    return {frame, 0, std::nullopt, std::nullopt};
}

// A laptop display with a camera housing 180 points wide and 38 high, centred.
NotchDisplayGeometry notched(QRectF frame, qreal height = 38)
{
    // Taken from the frame's own middle, so a display that does not start at x = 0 works too: a
    // frame at 1920 that is 1512 wide gives a middle of 2676 and strip edges at 2586 and 2766.
    const qreal mid = frame.center().x();
    return {frame, height, mid - 90, mid + 90};
}

const QRectF desktop(0, 0, 1280, 800);

} // namespace

class NotchGeometryTests : public QObject {
    Q_OBJECT

    ManualClock clock;
    // Declared after the clock that drives its scheduler. Members are destroyed in reverse order,
    // so the gate goes first even if cleanup() did not run.
    std::unique_ptr<NotchHoverGate> gate;
    // One entry per callback, true for open and false for close. Comparing the whole list also
    // catches a callback that fires twice.
    QList<bool> changes;
    // The closed band lies wholly inside the open region, so a point that opens the panel is still
    // inside once the gate switches to the larger region.
    QRectF closedRegion {500, 0, 280, 32};
    QRectF openRegion {300, 0, 680, 200};

    void move(qreal x, qreal y) { gate->pointerMoved(QPointF(x, y)); }
    void enter() { move(640, 10); }
    void hover() { move(640, 150); } // over the open panel, outside the closed band
    // Below both regions: the taller one ends at y = 200.
    void leave() { move(640, 600); }

private Q_SLOTS:
    void notchTerms_data()
    {
        QTest::addColumn<NotchDisplayGeometry>("display");
        QTest::addColumn<bool>("hasNotch");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");

        QTest::newRow("no housing") << plain(desktop) << false << 0.0 << 32.0;
        QTest::newRow("housing") << notched(desktop) << true << 180.0 << 38.0;
        // An inset without a gap between strips is no notch, and the height is then the standard
        // 32, not the inset's 24.
        QTest::newRow("inset without strips")
            << NotchDisplayGeometry {desktop, 24, std::nullopt, std::nullopt} << false << 0.0 << 32.0;
        // Subtracting these edges would give a width of -100. Such a pair must read as no notch
        // with width 0, never as a negative width.
        QTest::newRow("strips the wrong way round")
            << NotchDisplayGeometry {desktop, 24, 700.0, 600.0} << false << 0.0 << 32.0;
        QTest::newRow("strips without an inset")
            << NotchDisplayGeometry {desktop, 0, 550.0, 730.0} << false << 0.0 << 32.0;
    }

    void notchTerms()
    {
        QFETCH(NotchDisplayGeometry, display);
        QFETCH(bool, hasNotch);
        QFETCH(qreal, width);
        QFETCH(qreal, height);

        QCOMPARE(display.hasNotch(), hasNotch);
        QCOMPARE(display.notchWidth(), width);
        QCOMPARE(display.notchHeight(), height);
    }

    void anchorDisplay_data()
    {
        QTest::addColumn<QList<NotchDisplayGeometry>>("displays");
        QTest::addColumn<std::optional<NotchDisplayGeometry>>("main");
        QTest::addColumn<std::optional<NotchDisplayGeometry>>("anchor");

        const NotchDisplayGeometry first = plain(QRectF(0, 0, 1920, 1080));
        const NotchDisplayGeometry laptop = notched(QRectF(1920, 0, 1512, 982));
        // hasNotch() is false for this display, yet its inset of 24 is enough to make it the
        // anchor. The anchor choice therefore follows a looser rule than hasNotch().
        const NotchDisplayGeometry insetOnly {QRectF(1920, 0, 1512, 982), 24, std::nullopt, std::nullopt};
        QTest::newRow("the housing wins over the main display")
            << QList {first, laptop} << std::optional(first) << std::optional(laptop);
        QTest::newRow("an inset alone counts")
            << QList {first, insetOnly} << std::optional(first) << std::optional(insetOnly);
        // The main display is second in the list here, so picking the first one by mistake would
        // fail this row.
        QTest::newRow("no housing: the main display")
            << QList {first, plain(desktop)} << std::optional(plain(desktop)) << std::optional(plain(desktop));
        QTest::newRow("no housing, no main: the first")
            << QList {first, plain(desktop)} << std::optional<NotchDisplayGeometry>() << std::optional(first);
        QTest::newRow("no displays") << QList<NotchDisplayGeometry> {} << std::optional<NotchDisplayGeometry>()
                                     << std::optional<NotchDisplayGeometry>();
    }

    void anchorDisplay()
    {
        QFETCH(QList<NotchDisplayGeometry>, displays);
        QFETCH(std::optional<NotchDisplayGeometry>, main);
        QFETCH(std::optional<NotchDisplayGeometry>, anchor);
        QCOMPARE(NotchDashboardMetrics::anchorDisplay(displays, main), anchor);
    }

    // A hosted body gets the height it asks for, up to the display height less the notch row and
    // 24, but at least 240. The window adds the notch row and 12 below the body, and is never
    // lower than 470.
    void hostedSizes_data()
    {
        QTest::addColumn<NotchDisplayGeometry>("display");
        QTest::addColumn<std::optional<qreal>>("content");
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<qreal>("body");

        QTest::newRow("nothing hosted") << plain(desktop) << std::optional<qreal>() << QSizeF(660, 470) << 0.0;
        QTest::newRow("notched 982") << notched(QRectF(0, 0, 1512, 982)) << std::optional<qreal>(620)
                                     << QSizeF(660, 670) << 620.0;
        // 600 - 32 - 24 leaves 544 of the wanted 620, and the window is 32 + 544 + 12 = 588.
        QTest::newRow("plain 600") << plain(QRectF(0, 0, 1024, 600)) << std::optional<qreal>(620) << QSizeF(660, 588)
                                   << 544.0;
        // 280 - 32 - 24 is 224, so the floor of 240 applies. The sum 32 + 240 + 12 = 284 is below
        // 470, so the window keeps its minimum height.
        QTest::newRow("plain 280") << plain(QRectF(0, 0, 800, 280)) << std::optional<qreal>(620) << QSizeF(660, 470)
                                   << 240.0;
        QTest::newRow("headless session") << plain(desktop) << std::optional<qreal>(620) << QSizeF(660, 664) << 620.0;
    }

    void hostedSizes()
    {
        QFETCH(NotchDisplayGeometry, display);
        QFETCH(std::optional<qreal>, content);
        QFETCH(QSizeF, window);
        QFETCH(qreal, body);

        QCOMPARE(NotchDashboardMetrics::windowSize(display, content), window);
        // With nothing hosted there is no content height to pass, so the 0.0 in that row is a
        // filler that is not compared.
        if (content)
            QCOMPARE(NotchDashboardMetrics::hostedBodyHeight(display, *content), body);
    }

    // The display starts at (1280, 100), which shows that its origin is added: x is 1280 + (1920 -
    // 660) / 2 = 1910, and y is the display's top edge.
    void windowHangsFromTheTop()
    {
        const NotchDisplayGeometry second = plain(QRectF(1280, 100, 1920, 1080));
        QCOMPARE(NotchDashboardMetrics::windowFrame(second, QSizeF(660, 470)), QRectF(1910, 100, 660, 470));
    }

    // The closed region is exactly the 260 wide band. The open region is the 600 wide panel grown
    // by 8 on each side, so it is 616 wide, 16 taller than the panel and starts at y = -8.
    void hoverRegions_data()
    {
        QTest::addColumn<NotchDisplayGeometry>("display");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("decision");
        QTest::addColumn<std::optional<qreal>>("cardBody");
        QTest::addColumn<std::optional<qreal>>("hosted");
        QTest::addColumn<QRectF>("region");

        const std::optional<qreal> none;
        const NotchDisplayGeometry screen = plain(desktop);
        const NotchDisplayGeometry laptop = notched(QRectF(0, 0, 1512, 982));
        QTest::newRow("closed band") << screen << false << false << none << none << QRectF(510, 0, 260, 32);
        QTest::newRow("closed band, notch") << laptop << false << false << none << none << QRectF(626, 0, 260, 38);
        // A pending decision and a card height must not enlarge the band while the panel is
        // closed.
        QTest::newRow("closed ignores holds")
            << screen << false << true << std::optional<qreal>(200) << none << QRectF(510, 0, 260, 32);
        QTest::newRow("open home") << screen << true << false << none << none << QRectF(332, -8, 616, 32 + 96 + 16);
        // The decision body of 350 takes precedence over the card's 120.
        QTest::newRow("open with a decision")
            << screen << true << true << std::optional<qreal>(120) << none << QRectF(332, -8, 616, 32 + 350 + 16);
        QTest::newRow("open with a card")
            << screen << true << false << std::optional<qreal>(120) << none << QRectF(332, -8, 616, 32 + 120 + 16);
        // A hosted screen takes precedence over the decision: 32 + 620 gives 652, where the
        // decision would give 382.
        QTest::newRow("open with a screen")
            << screen << true << true << none << std::optional<qreal>(620) << QRectF(332, -8, 616, 652 + 16);
        QTest::newRow("screen on a low display") << plain(QRectF(0, 0, 1024, 600)) << true << false << none
                                                 << std::optional<qreal>(620) << QRectF(204, -8, 616, 576 + 16);
        QTest::newRow("open, notch") << laptop << true << false << none << none << QRectF(448, -8, 616, 38 + 96 + 16);
    }

    void hoverRegions()
    {
        QFETCH(NotchDisplayGeometry, display);
        QFETCH(bool, open);
        QFETCH(bool, decision);
        QFETCH(std::optional<qreal>, cardBody);
        QFETCH(std::optional<qreal>, hosted);
        QFETCH(QRectF, region);

        QCOMPARE(NotchDashboardMetrics::hoverRegion(display, open, decision, cardBody, hosted), region);
    }

    // Without a display the result is an empty rectangle, whatever the other arguments ask for.
    void noDisplayNoRegion()
    {
        QCOMPARE(NotchDashboardMetrics::hoverRegion(std::nullopt, true, true, 100.0, 620.0), QRectF());
    }

    void init()
    {
        changes.clear();
        // The region is looked up through a callback that takes the open state, so the gate can
        // test the pointer against the larger region once it is open.
        gate = std::make_unique<NotchHoverGate>([this](bool open) { return open ? openRegion : closedRegion; },
            NotchHoverGate::mainQueueScheduler(clock), [this](bool expanded) { changes.append(expanded); });
    }

    void cleanup() { gate.reset(); }

    // Pins both delays to the millisecond: nothing happens 79 ms after entry and the panel opens
    // at 80, then it is still open 99 ms after leaving and closes at 100.
    void entryOpensAfterItsDelay()
    {
        enter();
        clock.advance(79ms);
        QVERIFY(changes.isEmpty());
        clock.advance(1ms);
        QCOMPARE(changes, QList<bool> {true});
        QVERIFY(gate->isExpanded());
        // Moving over the open panel, outside the closed band, keeps it open.
        hover();
        clock.advance(1s);
        QCOMPARE(changes, QList<bool> {true});
        leave();
        clock.advance(99ms);
        QCOMPARE(changes, QList<bool> {true});
        clock.advance(1ms);
        QCOMPARE(changes, (QList<bool> {true, false}));
    }

    void aQuickPassNeverOpens()
    {
        enter();
        clock.advance(50ms);
        leave();
        clock.advance(1s);
        QVERIFY(changes.isEmpty());
    }

    // The pointer leaves and is back after 60 ms, before the 100 ms close check, so that check
    // finds it inside and no false is recorded.
    void aQuickExitNeverCloses()
    {
        enter();
        clock.advance(80ms);
        leave();
        clock.advance(60ms);
        hover();
        clock.advance(1s);
        QCOMPARE(changes, QList<bool> {true});
    }

    // The second entry starts a full delay of its own. It comes at 90 ms, so the panel opens at
    // 170 ms and not a moment earlier.
    void enteringTwiceOpensOnce()
    {
        enter();
        clock.advance(30ms);
        leave();
        clock.advance(60ms); // the first entry's check saw the pointer outside
        enter();
        clock.advance(79ms);
        QVERIFY(changes.isEmpty());
        clock.advance(1ms);
        QCOMPARE(changes, QList<bool> {true});
        clock.advance(1s);
        QCOMPARE(changes, QList<bool> {true});
    }

    // No clock step stands between a hold and its callback: holds skip both delays, unlike pointer
    // moves.
    void holdsActAtOnce()
    {
        gate->setNotice(true);
        QCOMPARE(changes, QList<bool> {true});
        gate->setNotice(false);
        QCOMPARE(changes, (QList<bool> {true, false}));

        // With the pointer inside, releasing the hold leaves the panel open.
        enter();
        clock.advance(80ms);
        gate->setNotice(true);
        gate->setNotice(false);
        QCOMPARE(changes, (QList<bool> {true, false, true}));
    }

    // Three different holds overlap, and releasing two of them records nothing. The last release
    // closes at once because the pointer is outside by then.
    void aHeldPanelStaysOpenUntilTheLastHoldGoes()
    {
        gate->setDecisionPending(true);
        gate->setComposing(true);
        gate->setScreenPresenting(true);
        gate->setDecisionPending(false);
        gate->setComposing(false);
        QCOMPARE(changes, QList<bool> {true});
        enter();
        clock.advance(80ms);
        leave();
        clock.advance(1s);
        QCOMPARE(changes, QList<bool> {true}); // leaving a held panel does not close it
        gate->setScreenPresenting(false);
        QCOMPARE(changes, (QList<bool> {true, false}));
    }

    // Releasing a hold that was not set, or setting one twice, must not produce a callback.
    void repeatingAHoldChangesNothing()
    {
        gate->setNotice(false);
        gate->setComposing(false);
        QVERIFY(changes.isEmpty());
        gate->setDecisionPending(true);
        gate->setDecisionPending(true);
        QCOMPARE(changes, QList<bool> {true});
        QVERIFY(gate->decisionPending());
    }

    // The opening check is still scheduled when the gate is destroyed. Running the clock past it
    // must neither touch the dead gate nor call back.
    void aCheckAfterTheGateIsGoneDoesNothing()
    {
        enter();
        gate.reset();
        clock.advance(1s);
        QVERIFY(changes.isEmpty());
    }
};

// A core application is enough, as the tests use plain values and a manual clock. The moc include
// below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(NotchGeometryTests)
#include "NotchGeometryTests.moc"
