// SPDX-License-Identifier: Apache-2.0

// The overlay cursor's modes, tour, captions, frame clock and capture hiding, on a test clock and a desktop
// of the test's making (the windows are real, on Qt's offscreen platform).
#include "FakeCursorDesktop.h"
#include "ZorvikAction/cursor/BubbleView.h"
#include "ZorvikAction/cursor/CursorMath.h"
#include "ZorvikAction/cursor/OrbView.h"
#include "ZorvikAction/cursor/ZorvikCursorWindow.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"

#include <QTest>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

using namespace std::chrono_literals;
using Mode = ZorvikCursorWindow::Mode;
using Ring = OrbView::RingStyle;

namespace {

// Compares each axis on its own, so the tolerance is a square box and not a radius: (3, 3) is near
// (0, 0) at tolerance 3 although it lies 4.2 away. A NaN coordinate fails both comparisons' sense
// of closeness and is never near.
bool near(QPointF a, QPointF b, double tolerance)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QString text(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

// Qt raises tool windows as it shows them, which its offscreen platform cannot do and says so each time.
QtMessageHandler defaultHandler = nullptr;
// Drops a message only when its whole text matches; everything else goes on to the handler that
// was in place before. That handler must be stored in defaultHandler before another message comes
// through, which initTestCase() does.
void withoutRaiseNotices(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == u"This plugin does not support raise()")
        return;
    defaultHandler(type, context, message);
}

// A pointer watch of the test's making: the moves it reports are the test's calls of `moved`.
struct Watch {
    // Filled in when the cursor starts the watch and empty until then. Calling an empty
    // std::function throws, so the tests first wait for the orb to rest and call this afterwards.
    std::function<void()> moved;
    // Counts how often the cursor asked for a watch, which shows whether it keeps one or asks
    // again at each rest.
    int started = 0;
    // What the watch answers when it is started. With false the cursor is told that no moves will
    // be reported, so it has to go on looking at the pointer itself.
    bool reports = true;
};

// One stop of a tour as the cursor shows it on arrival.
struct Stop {
    QPointF center;
    Ring ring;
    QString label;
    // Test-clock seconds, read after the 4 ms step in which the change was seen, so both times can
    // be up to one step late. leftAt stays 0 until the cursor leaves the stop.
    double arrivedAt;
    double leftAt = 0;
};

} // namespace

// Each test gets its own clock, desktop and cursor from init(). A test sets the fake desktop,
// calls the cursor, moves time with advance() or runUntil(), and then reads the cursor's state or
// the geometry of its windows.
class ZorvikCursorWindowTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> clock;
    // Shared with the cursor, so writing to pointerAt, screenFrames or rate in a test changes what
    // the cursor finds there from then on.
    std::shared_ptr<FakeCursorDesktop> desktop;
    // Draws its frames from the clock above and must therefore be destroyed before it.
    std::unique_ptr<ZorvikCursorWindow> cursor;
    std::unique_ptr<Log::Capture> quiet;

    // The clock's time since its epoch as fractional seconds. The tests use only differences
    // between two readings, so where the epoch lies does not matter.
    double seconds() const { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); }

    // Frames that fall due within the step have run when this returns, so a test can read the new
    // state on the next line without an event loop.
    void advance(std::chrono::milliseconds by) { clock->advance(by); }

    // The orb's centre as its window shows it.
    QPointF orbOnScreen() const { return QRectF(cursor->orbWindow()->geometry()).center(); }

    // A reference to the live look, so two calls around an advance() can differ. The orb's window
    // must have been built first, since the pointer is followed without a check.
    const OrbView::Look& look() const { return cursor->orbWindow()->look; }

    // The bubble's window is not there until something needs it, so a missing window counts as not
    // visible.
    bool bubbleVisible() const { return cursor->bubbleWindow() && cursor->bubbleWindow()->isVisible(); }

    // Runs frames until `done` holds or `limit` passes; false when it never held.
    template<class Done> bool runUntil(Done done, std::chrono::milliseconds limit = 10s)
    {
        // The condition is checked before each step, so one that already holds costs no time, and
        // once more after the last step. A limit of 500 ms gives 125 steps and 126 checks. A
        // change is noticed at most 4 ms late.
        for (std::chrono::milliseconds ran {0}; ran < limit; ran += 4ms) {
            if (done())
                return true;
            advance(4ms);
        }
        return done();
    }

    // The cursor calls the function handed over here when it wants a watch. The function keeps the
    // cursor's callback in `watch`, where the test can call it, and answers with `reports`. It
    // holds `watch` by reference, so a test can still change `reports` before the watch is
    // started.
    void watchWith(Watch& watch)
    {
        cursor->setPointerWatch([&watch](std::function<void()> moved) {
            ++watch.started;
            watch.moved = std::move(moved);
            return watch.reports;
        });
    }

private Q_SLOTS:
    // Installing a handler returns the one it replaces, which withoutRaiseNotices() needs for the
    // messages it lets through.
    void initTestCase() { defaultHandler = qInstallMessageHandler(withoutRaiseNotices); }

    void init()
    {
        // Made before the cursor so that whatever the cursor logs from its construction on is
        // captured. Tests that check log lines open a second capture of their own.
        quiet = std::make_unique<Log::Capture>();
        clock = std::make_unique<ManualClock>();
        desktop = std::make_shared<FakeCursorDesktop>();
        // An orb of 22 gives a window of 22 + 74 = 96 points a side, which is where the 96 in the
        // expected geometries comes from. Its half, 11, is part of the expected bubble positions.
        cursor = std::make_unique<ZorvikCursorWindow>(22, desktop, *clock, [] { return 0.5; });
    }

    void cleanup()
    {
        // The cursor goes first because it still uses the desktop and the clock. The log capture
        // goes last, so lines logged during the teardown are caught too.
        cursor.reset();
        desktop.reset();
        clock.reset();
        quiet.reset();
    }

    void nothingIsBuiltOrRunUntilUsed()
    {
        // The count covers the whole process and init() has already made a cursor, so the test
        // compares with the count before and not with a fixed number.
        const int before = ZorvikCursorWindow::instancesConstructed();
        ZorvikCursorWindow another(30, desktop, *clock);
        QCOMPARE(ZorvikCursorWindow::instancesConstructed(), before + 1);
        QVERIFY(!another.orbWindow() && !another.bubbleWindow());
        QCOMPARE(another.mode(), Mode::following);
        QCOMPARE(another.activity(), QStringLiteral("idle"));
        QVERIFY(!another.isFrameClockRunning());
        // The centre is optional: it has no value until the orb has been placed, which is why
        // other tests dereference it only after a move or a start.
        QVERIFY(!another.center());
        another.show();
        QCOMPARE(another.orbWindow()->size(), QSize(30 + 74, 30 + 74));
        QCOMPARE(another.orbWindow()->orbSize(), 30.0);
    }

    void showHideShowLeavesTheOrbWhereItWas()
    {
        cursor->show();
        QVERIFY(cursor->orbWindow()->isVisible());
        cursor->show();
        // The second show() finds the orb already up and does not bring it to the front again, so
        // the count stays at one.
        QCOMPARE(desktop->broughtToFront, 1);
        // Until first moved, in the primary screen's bottom-left corner.
        QCOMPARE(cursor->orbWindow()->geometry(), QRect(0, 800 - 96, 96, 96));
        QVERIFY(!cursor->isFrameClockRunning());
        advance(1s);
        cursor->hide();
        QVERIFY(!cursor->orbWindow()->isVisible());
        desktop->pointerAt = {900, 100};
        cursor->show();
        advance(1s);
        QVERIFY(cursor->orbWindow()->isVisible());
        QCOMPARE(cursor->orbWindow()->geometry(), QRect(0, 800 - 96, 96, 96));
        QVERIFY(!cursor->isFrameClockRunning());
    }

    void aMoveSlidesThereWithoutTheClockAndFliesThereWithIt()
    {
        cursor->move(500, 300);
        // center() names the target at once while the window is still sliding there; orbOnScreen()
        // reads the window, which is why the two are checked separately.
        QCOMPARE(cursor->center(), QPointF(500, 300));
        QCOMPARE(cursor->mode(), Mode::following);
        QVERIFY(cursor->orbWindow()->isVisible());
        advance(100ms);
        const QPointF halfway = orbOnScreen();
        // The slide starts from the corner, where a 96-point window at (0, 704) has its centre at
        // (48, 752). After 100 ms the orb must be away from both ends, so a jump and a slide that
        // never started both fail.
        QVERIFY2(
            !near(halfway, QPointF(500, 300), 1) && !near(halfway, QPointF(48, 752), 1), qPrintable(text(halfway)));
        advance(150ms);
        QCOMPARE(orbOnScreen(), QPointF(500, 300));
        QVERIFY(!cursor->isFrameClockRunning());

        // This starts the frame clock, and with it running the same call to move() flies the orb
        // and goes through the flying and pointing modes.
        cursor->startFollowing();
        cursor->move(800, 200);
        QCOMPARE(cursor->mode(), Mode::flying);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing; }));
        QCOMPARE(orbOnScreen(), QPointF(800, 200));
        // No label: a short dwell, then back to trailing the pointer.
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::following; }, 500ms));
        QVERIFY(!bubbleVisible());
    }

    void theOrbTrailsThePointer()
    {
        desktop->pointerAt = {400, 300};
        cursor->startFollowing();
        QVERIFY(cursor->isFrameClockRunning());
        advance(1500ms);
        // The orb trails 14 points right of and 14 below the pointer, so a pointer at (400, 300)
        // gives (414, 314). The same offset is behind the other expected resting places.
        QVERIFY2(near(*cursor->center(), QPointF(414, 314), 0.5), qPrintable(text(*cursor->center())));
        QVERIFY(near(orbOnScreen(), QPointF(414, 314), 1));
        desktop->pointerAt = {900, 600};
        advance(50ms);
        QVERIFY(cursor->velocity().x() > 0 && cursor->velocity().y() > 0);
        advance(1500ms);
        QVERIFY(near(*cursor->center(), QPointF(914, 614), 0.5));
        // The phase adds up frame time: 1.5 s + 0.05 s + 1.5 s have run by now, 3.05 s in all.
        QVERIFY(cursor->phase() > 3);
    }

    void slowFramesSlowTheMotionInsteadOfMakingItJump()
    {
        // Ten frames a second: each frame lasts 0.1 s but moves the orb by 1/30 s at most; the first frame
        // after the clock starts counts as 1/120 s.
        desktop->rate = 10;
        cursor->move(100, 100);
        desktop->pointerAt = {1000, 700};
        cursor->startFollowing();
        advance(500ms);
        // Five frames fall into the half second. The first counts 1/120 s and the other four are
        // held to 1/30 s, so the phase is 0.0083 + 0.1333 = 0.1417 s and not 0.5 s.
        QVERIFY2(
            std::abs(cursor->phase() - (1.0 / 120 + 4.0 / 30)) < 1e-9, qPrintable(QString::number(cursor->phase())));
        // The expected place is worked out by stepping the same spring by hand, one axis at a
        // time, from rest at (100, 100) towards the pointer plus 14, which is (1014, 714). The
        // last two arguments must match the ones the cursor uses, or the results drift apart.
        CursorMath::SpringState x {100, 0};
        CursorMath::SpringState y {100, 0};
        for (int frame = 0; frame < 5; ++frame) {
            const double dt = frame == 0 ? 1.0 / 120 : 1.0 / 30;
            x = CursorMath::springStep(x.position, x.velocity, 1014, dt, 0.2, 0.6);
            y = CursorMath::springStep(y.position, y.velocity, 714, dt, 0.2, 0.6);
        }
        QVERIFY2(near(*cursor->center(), QPointF(x.position, y.position), 1e-6), qPrintable(text(*cursor->center())));
        // Half a second of real motion would have brought it there.
        QVERIFY(!near(*cursor->center(), QPointF(1014, 714), 20));
    }

    void guidePointsAreFlownToRingedLabelledAndLeftInOrder()
    {
        desktop->pointerAt = {400, 300};
        cursor->startFollowing();
        advance(200ms);
        cursor->point(100, 100, QStringLiteral("One"), false);
        // The last argument chooses the ring drawn on arrival: true gives the type ring, false the
        // point ring.
        cursor->point(900, 600, QStringLiteral("Two"), true);
        cursor->point(200, 700, QString(), false);
        QCOMPARE(cursor->mode(), Mode::flying);
        // The first point is taken up at once and flown to, so of the three given only two are
        // still waiting.
        QCOMPARE(cursor->queuedPoints(), 2);

        std::vector<Stop> stops;
        bool sawTail = false;
        Mode last = Mode::flying;
        // At most 5000 steps of 4 ms, or 20 s of test time. Being in following mode is not enough
        // to stop: all three stops must have been seen as well.
        for (int step = 0; step < 5000 && !(last == Mode::following && stops.size() == 3); ++step) {
            advance(4ms);
            const Mode now = cursor->mode();
            if (now == Mode::flying) {
                sawTail = sawTail || (look().headingAngle.has_value() && look().inTour);
            }
            // A change into pointing mode marks an arrival. By then the heading must be gone and
            // the scale back at 1, so that neither tail nor swelling is left on an orb that stands
            // still.
            if (now == Mode::pointing && last != Mode::pointing) {
                QVERIFY(!look().headingAngle);
                QCOMPARE(look().flightScale, 1.0);
                // bubble().full() is the whole label even though its letters have not been typed
                // out yet, so it can be read at the moment of arrival.
                stops.push_back({*cursor->center(), look().ringStyle, cursor->bubble().full(), seconds()});
            }
            // There is always a stop to write to here, because the branch above added one when the
            // mode last became pointing.
            if (now != Mode::pointing && last == Mode::pointing)
                stops.back().leftAt = seconds();
            last = now;
        }
        QVERIFY(sawTail);
        QCOMPARE(stops.size(), std::size_t(3));
        QCOMPARE(stops[0].center, QPointF(100, 100));
        QCOMPARE(stops[0].ring, Ring::point);
        QCOMPARE(stops[0].label, QStringLiteral("One"));
        QCOMPARE(stops[1].center, QPointF(900, 600));
        QCOMPARE(stops[1].ring, Ring::type);
        QCOMPARE(stops[2].center, QPointF(200, 700));
        QCOMPARE(stops[2].label, QString());
        // A label is typed out (three letters 0.045 s apart) and then held 1.6 s; no label, 0.35 s.
        const double labelled = stops[0].leftAt - stops[0].arrivedAt;
        // Three letters have two gaps between them, 2 × 0.045 = 0.09 s, and the hold follows, so
        // the stop lasts at least 1.69 s. The extra 0.06 s leaves room for the wait before the
        // first letter and for the frame and step lengths.
        QVERIFY2(labelled > 1.6 + 0.09 && labelled < 1.6 + 0.09 + 0.06, qPrintable(QString::number(labelled)));
        const double bare = stops[2].leftAt - stops[2].arrivedAt;
        QVERIFY2(bare > 0.35 - 0.01 && bare < 0.35 + 0.03, qPrintable(QString::number(bare)));
        // Back to trailing the pointer, the look reset.
        QCOMPARE(cursor->mode(), Mode::following);
        QCOMPARE(cursor->queuedPoints(), 0);
        QCOMPARE(look().ringStyle, Ring::none);
        QVERIFY(!bubbleVisible());
        QVERIFY(runUntil([&] { return near(*cursor->center(), QPointF(414, 314), 1); }, 3s));
    }

    void aLabelIsTypedIntoTheBubbleBesideTheTarget()
    {
        cursor->startFollowing();
        cursor->point(600, 400, QStringLiteral("Save"), false);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing; }));
        QVERIFY(bubbleVisible());
        // Sized for the whole word at once, placed right of the target, typed out one letter at a time.
        const QRect frame = cursor->bubbleWindow()->geometry();
        const QSizeF word = BubbleView::measure(QStringLiteral("Save"));
        // The 40 is the bubble's 20-point margin on both sides; 18 and 10 are the room around the
        // text inside the pill.
        QCOMPARE(frame.size(), QSize(int(word.width()) + 18 + 40, int(word.height()) + 10 + 40));
        // Half the orb (11) and a gap of 12 put the pill's left edge at 623. The window starts its
        // 20-point margin earlier, at 603.
        QCOMPARE(frame.left(), 600 + 11 + 12 - 20);
        QStringList typed {cursor->bubbleWindow()->text()};
        QCOMPARE(cursor->bubbleWindow()->scale(), 0.5);
        while (cursor->bubbleWindow()->text() != u"Save" && typed.size() < 100) {
            advance(4ms);
            if (typed.last() != cursor->bubbleWindow()->text())
                typed.append(cursor->bubbleWindow()->text());
        }
        // The bubble starts empty, and the 4 ms steps are much shorter than the 45 ms between
        // letters, so no state in between is missed.
        QCOMPARE(typed, (QStringList {"", "S", "Sa", "Sav", "Save"}));
        QCOMPARE(cursor->bubbleWindow()->geometry(), frame);
        QVERIFY(cursor->bubbleWindow()->scale() > 0.5);
        // A caption now is dropped, and clearing captions leaves a target's label alone.
        cursor->caption(QStringLiteral("what I heard"), false);
        cursor->clearCaption();
        QCOMPARE(cursor->bubble().full(), QStringLiteral("Save"));
        QVERIFY(bubbleVisible());
        // A target's label does not make the cursor conversational; only a caption does, as the
        // tests on captions check.
        QVERIFY(!cursor->isConversational());
    }

    void clearingPointsInFlightGoesBackToThePointer()
    {
        desktop->pointerAt = {400, 300};
        cursor->startFollowing();
        cursor->point(1200, 700, QStringLiteral("Far"), false);
        cursor->point(10, 10, QStringLiteral("Next"), false);
        // Long enough to be under way and too short to arrive, so the clear below comes in the
        // middle of the flight with one more point waiting.
        advance(300ms);
        QCOMPARE(cursor->mode(), Mode::flying);
        const QPointF stopped = *cursor->center();
        cursor->clearPoints();
        QCOMPARE(cursor->mode(), Mode::following);
        QCOMPARE(cursor->queuedPoints(), 0);
        // The speed of the flight is dropped while the place is kept: the orb stays where it was
        // stopped and the spring pulls it back from rest, without a jump.
        QCOMPARE(cursor->velocity(), QPointF());
        QCOMPARE(look().ringStyle, Ring::none);
        QVERIFY(!look().headingAngle);
        QCOMPARE(look().flightScale, 1.0);
        QCOMPARE(*cursor->center(), stopped);
        QVERIFY(runUntil([&] { return near(*cursor->center(), QPointF(414, 314), 1); }, 3s));
        QCOMPARE(cursor->mode(), Mode::following);
    }

    void blankCaptionsHideTheBubbleInAnyMode()
    {
        cursor->startFollowing();
        cursor->caption(QStringLiteral("hello"), false);
        QVERIFY(bubbleVisible() && cursor->isConversational());
        // The text is trimmed before it is judged, so blanks, a line break and a tab together
        // count as no caption.
        cursor->caption(QStringLiteral("  \n\t"), false);
        QVERIFY(!bubbleVisible());
        QVERIFY(!cursor->isConversational());
        // While a target's label shows, too.
        cursor->point(600, 400, QStringLiteral("Label"), false);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing; }));
        QVERIFY(bubbleVisible());
        cursor->caption(QStringLiteral("  "), false);
        QVERIFY(!bubbleVisible());
        // The blank caption takes away the label's bubble but does not end the stop.
        QCOMPARE(cursor->mode(), Mode::pointing);
    }

    void aRepeatedCaptionIsUpdatedInPlaceAndAStreamedOneStartsAfresh()
    {
        Log::Capture log;
        cursor->startFollowing();
        cursor->caption(QStringLiteral("what is"), false);
        QCOMPARE(cursor->bubbleWindow()->text(), QStringLiteral("what is"));
        QCOMPARE(cursor->bubbleWindow()->scale(), 0.5);
        advance(100ms);
        const double grown = cursor->bubbleWindow()->scale();
        QVERIFY(grown > 0.5);
        cursor->caption(QStringLiteral("  what is the weather "), false);
        QCOMPARE(cursor->bubbleWindow()->text(), QStringLiteral("what is the weather"));
        // No frame has run since `grown` was read, so the scales must be exactly equal. A bubble
        // started afresh would be back at 0.5.
        QCOMPARE(cursor->bubbleWindow()->scale(), grown);
        // The trimmed text has 19 characters, and a caption that is not streamed shows them all at
        // once.
        QCOMPARE(cursor->bubble().shownCount(), 19);
        // An update in place logs nothing new; the streamed caption below starts a new bubble and
        // brings the second line.
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikCursor][pill]")).size(), 1);

        cursor->caption(QStringLiteral("It is sunny."), true);
        QCOMPARE(cursor->bubbleWindow()->text(), QString());
        QCOMPARE(cursor->bubbleWindow()->scale(), 0.5);
        QCOMPARE(cursor->bubble().shownCount(), 0);
        QVERIFY(runUntil([&] { return cursor->bubbleWindow()->text() == u"It is sunny."; }, 2s));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikCursor][pill]")).size(), 2);
        // The bubble rides beside the trailing orb.
        desktop->pointerAt = {700, 200};
        advance(2s);
        const QPointF center = *cursor->center();
        QCOMPARE(cursor->bubbleWindow()->geometry().left(), int(std::lround(center.x() + 11 + 12 - 20)));
        cursor->clearCaption();
        QVERIFY(!bubbleVisible());
        QVERIFY(!cursor->isConversational());
        // The orb keeps the clock going.
        QVERIFY(cursor->isFrameClockRunning());
    }

    void aClearedCaptionIsReadWholeFirst_data()
    {
        QTest::addColumn<int>("shownWhenCleared");
        QTest::addColumn<int>("clearedAfterWholeMs"); // -1: cleared while it is being typed out
        QTest::addColumn<int>("goneAfterWholeMs");

        // Times count from the moment the last character appears. The clear comes at character 36
        // of 43, so the remaining seven are still typed and the full 1600 ms dwell follows.
        QTest::newRow("cleared while typing") << 36 << -1 << 1600;
        QTest::newRow("cleared as it completes") << 43 << 0 << 1600;
        // 1000 ms of the dwell have passed at the clear, so the bubble stays for another 600 ms.
        QTest::newRow("cleared while being read") << 43 << 1000 << 1600;
        // The dwell was over after 1600 ms, so the clear takes effect at once, at 2000 ms.
        QTest::newRow("cleared once read") << 43 << 2000 << 2000;
    }

    // A reply's caption cleared when its voice ends is typed out to its last character and stays readable for
    // the dwell from there, however early the clear came.
    void aClearedCaptionIsReadWholeFirst()
    {
        QFETCH(int, shownWhenCleared);
        QFETCH(int, clearedAfterWholeMs);
        QFETCH(int, goneAfterWholeMs);

        const QString reply = QStringLiteral("It is ten past three in the afternoon here.");
        QCOMPARE(reply.size(), 43);
        cursor->startFollowing();
        cursor->caption(reply, true);
        QVERIFY(runUntil([&] { return cursor->bubble().shownCount() >= shownWhenCleared; }));
        // Steps of 4 ms are fine enough to stop on exactly this character; had the count jumped
        // past it, the case would test something else.
        QCOMPARE(cursor->bubble().shownCount(), shownWhenCleared);
        double whole = 0;
        if (clearedAfterWholeMs < 0) {
            cursor->clearCaption();
            QVERIFY(bubbleVisible() && cursor->isConversational());
            // Also stops when the bubble disappears, so that hiding it too early fails on the next
            // line and not after a long wait.
            QVERIFY(runUntil([&] { return cursor->bubble().isComplete() || !bubbleVisible(); }));
            QVERIFY(bubbleVisible());
            QCOMPARE(cursor->bubbleWindow()->text(), reply);
            whole = seconds();
        } else {
            whole = seconds();
            advance(std::chrono::milliseconds(clearedAfterWholeMs));
            cursor->clearCaption();
        }
        QVERIFY(runUntil([&] { return !bubbleVisible(); }, 5s));
        const double gone = seconds() - whole;
        QVERIFY2(std::abs(gone - goneAfterWholeMs / 1000.0) <= 0.01, qPrintable(QString::number(gone)));
        QVERIFY(!cursor->isConversational());
        // The next caption is not held up by the one before.
        cursor->caption(QStringLiteral("next"), false);
        QVERIFY(bubbleVisible());
        advance(2s);
        cursor->clearCaption();
        // This caption was whole from the start and has been up for 2 s, longer than the 1.6 s
        // dwell, so the clear hides it immediately.
        QVERIFY(!bubbleVisible());
    }

    void theCaptionLogLineSaysWhereTheBubbleWent()
    {
        Log::Capture log;
        desktop->pointerAt = {300.7, 200.2};
        cursor->caption(QStringLiteral("héllo"), false);
        const QRect frame = cursor->bubbleWindow()->geometry();
        // The orb has not been placed yet, so the anchor is the pointer itself without the
        // 14-point offset, cut to whole numbers for the log. The length counts characters: "héllo"
        // is 5, though it takes 6 bytes in UTF-8.
        QCOMPARE(log.lines(),
            QStringList {
                QStringLiteral("[ZorvikCursor][pill] 5 chars @ anchor(300,200) frame(%1,%2 %3x%4) visible=true")
                    .arg(frame.x())
                    .arg(frame.y())
                    .arg(frame.width())
                    .arg(frame.height())});
        // The window's place is rounded and not cut: 300.7 + 23 - 20 = 303.7 gives 304.
        QCOMPARE(frame.x(), int(300.7 + 23 - 20 + 0.5));
    }

    void activityAndLevelAreKeptWithinTheirRanges_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("kept");
        QTest::newRow("below") << -0.2 << 0.0;
        QTest::newRow("above") << 3.0 << 1.0;
        QTest::newRow("within") << 0.4 << 0.4;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
    }
    void activityAndLevelAreKeptWithinTheirRanges()
    {
        QFETCH(double, level);
        QFETCH(double, kept);
        cursor->setLevel(level);
        QCOMPARE(cursor->micLevel(), kept);
        cursor->setActivity(QStringLiteral("thinking"));
        // An unknown activity is ignored and the one before it stays.
        QCOMPARE(cursor->activity(), QStringLiteral("idle"));
        cursor->setActivity(QStringLiteral("speaking"));
        QCOMPARE(cursor->activity(), QStringLiteral("speaking"));
        // The look follows over the frames.
        cursor->startFollowing();
        advance(1s);
        QVERIFY(cursor->activityOpacity(u"speaking") > 0.99);
        QVERIFY(look().speakingOpacity > 0.99 && look().idleOpacity < 0.01);
        QCOMPARE(look().micLevel, kept);
    }

    void stoppingTheClockFreezesTheOrbUntilABubbleIsHidden()
    {
        desktop->pointerAt = {400, 300};
        cursor->startFollowing();
        advance(1s);
        cursor->stopFollowing();
        QVERIFY(!cursor->isFrameClockRunning());
        const QRect frozen = cursor->orbWindow()->geometry();
        desktop->pointerAt = {1000, 700};
        advance(2s);
        QCOMPARE(cursor->orbWindow()->geometry(), frozen);
        QVERIFY(cursor->orbWindow()->isVisible());
        // clearPoints() starts the clock again even though no points are waiting, and the orb then
        // catches up with the pointer.
        cursor->clearPoints();
        QVERIFY(cursor->isFrameClockRunning());
        QVERIFY(runUntil([&] { return near(*cursor->center(), QPointF(1014, 714), 1); }, 3s));
    }

    void aDockedCursorStillShowsItsCaptions()
    {
        desktop->pointerAt = {400, 300};
        cursor->startFollowing();
        advance(500ms);
        cursor->stopFollowing();
        cursor->hide();
        QVERIFY(!cursor->isFrameClockRunning());
        cursor->caption(QStringLiteral("listening"), false);
        QVERIFY(bubbleVisible());
        QVERIFY(!cursor->orbWindow()->isVisible());
        // The caption starts the clock by itself, without bringing the hidden orb back.
        QVERIFY(cursor->isFrameClockRunning());
        desktop->pointerAt = {800, 500};
        advance(2s);
        // The hidden orb is moved along, and the bubble with it.
        QVERIFY(near(orbOnScreen(), QPointF(814, 514), 1));
        QCOMPARE(cursor->bubbleWindow()->geometry().left(), 814 + 23 - 20);
        cursor->clearCaption();
        QVERIFY(!bubbleVisible());
        // With the orb hidden and the bubble gone nothing needs frames, so the clock stops. In the
        // test of repeated captions the visible orb keeps it running.
        QVERIFY(!cursor->isFrameClockRunning());
    }

    void callsFromOtherThreadsArriveInOrder()
    {
        cursor->startFollowing();
        std::thread recogniser([&] {
            for (const char* partial : {"turn", "turn on", "turn on the", "turn on the lights"})
                cursor->caption(QString::fromUtf8(partial), false);
            cursor->setActivity(QStringLiteral("listening"));
        });
        // Joining without running the event loop leaves the calls queued for the main thread, so
        // the bubble is still empty on the next line. QTRY_COMPARE then runs the loop until they
        // have been delivered.
        recogniser.join();
        QCOMPARE(cursor->bubble().full(), QString());
        QTRY_COMPARE(cursor->bubble().full(), QStringLiteral("turn on the lights"));
        QCOMPARE(cursor->bubbleWindow()->text(), QStringLiteral("turn on the lights"));
        QCOMPARE(cursor->activity(), QStringLiteral("listening"));
    }

    void aCaptureTakesTheWindowsOffTheScreenAndPutsThemBack()
    {
        cursor->startFollowing();
        cursor->caption(QStringLiteral("hi"), false);
        QVERIFY(cursor->orbWindow()->isVisible() && bubbleVisible());

        cursor->setHiddenForCapture(true);
        QVERIFY(!cursor->orbWindow()->isVisible() && !bubbleVisible());
        // One sync with the desktop follows when windows were really taken off; the nested call
        // below finds none on screen and adds no other.
        QCOMPARE(desktop->syncs, 1);
        // Nested captures, and what the cursor is asked meanwhile, wait for the last one to end.
        cursor->setHiddenForCapture(true);
        cursor->show();
        QCOMPARE(desktop->syncs, 1);
        QVERIFY(!cursor->orbWindow()->isVisible());
        // Two captures are open, so the first end leaves the windows hidden and the second brings
        // them back.
        cursor->setHiddenForCapture(false);
        QVERIFY(!cursor->orbWindow()->isVisible());
        // Motion goes on behind the scenes.
        QVERIFY(cursor->isOrbShown() && cursor->isBubbleShown() && cursor->isFrameClockRunning());
        cursor->setHiddenForCapture(false);
        QVERIFY(cursor->orbWindow()->isVisible() && bubbleVisible());

        // From another thread: the main thread takes them off, the capture waits for it.
        auto capture = std::async(std::launch::async, [&] {
            cursor->setHiddenForCapture(true);
            return cursor->orbWindow()->isVisible();
        });
        // The other thread waits for the main thread to hide the windows, so the main thread must
        // keep handling events here. Blocking in get() straight away would leave both waiting for
        // each other.
        while (capture.wait_for(0s) != std::future_status::ready)
            QCoreApplication::processEvents();
        QCOMPARE(capture.get(), false);
        QCOMPARE(desktop->syncs, 2);
        cursor->setHiddenForCapture(false);
        QVERIFY(cursor->orbWindow()->isVisible());

        // Nothing on screen: nothing to wait for.
        cursor->hide();
        cursor->clearCaption();
        cursor->setHiddenForCapture(true);
        cursor->setHiddenForCapture(false);
        QCOMPARE(desktop->syncs, 2);
        QVERIFY(!cursor->orbWindow()->isVisible());
        // An end without a matching begin must not bring up an orb that was hidden by hide().
        cursor->setHiddenForCapture(false);
        QVERIFY(!cursor->orbWindow()->isVisible());
    }

    void pointsThatAreNoPlaceAreIgnored()
    {
        constexpr double inf = std::numeric_limits<double>::infinity();
        constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
        cursor->startFollowing();
        advance(100ms);
        cursor->point(notANumber, 5, QStringLiteral("x"), false);
        cursor->point(5, inf, QStringLiteral("x"), true);
        cursor->move(-inf, 0);
        // One coordinate that is infinite or not a number is enough for the whole call to be
        // dropped: there is no flight, and nothing is queued.
        QCOMPARE(cursor->mode(), Mode::following);
        QCOMPARE(cursor->queuedPoints(), 0);
        advance(500ms);
        QVERIFY(std::isfinite(cursor->center()->x()) && std::isfinite(cursor->center()->y()));
    }

    // A point beside every screen is flown to the nearest screen's edge; afterwards the orb follows the
    // pointer again and later points are flown to as usual.
    void pointsBesideEveryScreenAreBroughtToItsEdge_data()
    {
        QTest::addColumn<QPointF>("given");
        QTest::addColumn<QPointF>("flownTo");
        // At 1e308 a double cannot tell the two screens' edges apart, since taking off 1279 or
        // 2559 leaves the same number. Both are equally far, and the first screen's last pixel is
        // expected.
        QTest::newRow("huge") << QPointF(1e308, 1e308) << QPointF(1279, 799);
        QTest::newRow("hugely negative") << QPointF(-1e308, 400) << QPointF(0, 400);
        QTest::newRow("largest finite") << QPointF(
            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max())
                                        << QPointF(1279, 0);
        QTest::newRow("just left of the screen") << QPointF(-30, 300) << QPointF(0, 300);
        // The second screen runs from 1280 for 1280 points, so its last column is 2559. It is 441
        // points from x = 3000, the first screen's 1721.
        QTest::newRow("nearer the second screen") << QPointF(3000, 100) << QPointF(2559, 100);
        QTest::newRow("on the screen") << QPointF(640, 400) << QPointF(640, 400);
    }
    void pointsBesideEveryScreenAreBroughtToItsEdge()
    {
        QFETCH(QPointF, given);
        QFETCH(QPointF, flownTo);
        desktop->screenFrames.push_back(QRectF(1280, 0, 1280, 1024));
        cursor->startFollowing();
        cursor->point(given.x(), given.y(), QString(), false);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing; }));
        QCOMPARE(*cursor->center(), flownTo);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::following; }));

        desktop->pointerAt = {200, 250};
        QVERIFY(runUntil([&] { return QLineF(*cursor->center(), QPointF(214, 264)).length() < 1; }));
        QVERIFY(QLineF(orbOnScreen(), QPointF(214, 264)).length() <= 1);

        cursor->move(given.x(), given.y());
        cursor->point(100, 120, QString(), false);
        // The mode alone would not do: the cursor may first point at the place given to move(), so
        // the centre is checked as well.
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing && *cursor->center() == QPointF(100, 120); }));
    }

    void farPointsAndHugeTextsStayWithinWhatTheDisplayTakes()
    {
        cursor->startFollowing();
        cursor->point(1e300, -1e300, QStringLiteral("far away"), false);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing; }));
        const QRect orb = cursor->orbWindow()->geometry();
        // The window's place stays within 30000 either way, so the far point never reaches the
        // display as a number it cannot hold.
        QVERIFY2(orb.x() <= 30000 && orb.y() >= -30000, qPrintable(QStringLiteral("%1 %2").arg(orb.x()).arg(orb.y())));
        cursor->clearPoints();

        // A megabyte of caption: the bubble is no wider than the screen and shows the latest words.
        const QString huge = QString(1'000'000, u'x') + QStringLiteral(" the end");
        cursor->caption(huge, false);
        // The bubble's state keeps the full length, 1,000,000 + 8 characters, while its window is
        // given no more than the last 1024.
        QCOMPARE(cursor->bubble().count(), 1'000'008);
        const QRect bubble = cursor->bubbleWindow()->geometry();
        QVERIFY2(bubble.width() <= 1280 + 40, qPrintable(QString::number(bubble.width())));
        QVERIFY(cursor->bubbleWindow()->text().endsWith(QStringLiteral(" the end")));
        QVERIFY(cursor->bubbleWindow()->text().size() <= 1024);
        // Makes the window paint once, so the huge caption goes through drawing and not only
        // through measuring.
        cursor->bubbleWindow()->grab();
        // Typed out, it moves on one character a frame whatever its length.
        cursor->caption(huge, true);
        advance(1s);
        QVERIFY(cursor->bubble().shownCount() > 10 && cursor->bubble().shownCount() < 40);
        cursor->caption(QString(), false);
        QVERIFY(!bubbleVisible());
    }

    void theApplicationsCursorRunsWithoutAnXServer()
    {
        // Qt's offscreen platform: no X server, no compositor, the real desktop class over it.
        const std::shared_ptr<ZorvikCursorWindow> shared = ZorvikCursorWindow::shared();
        // Repeated calls hand out the same cursor. It may have been used before, so the next line
        // accepts an orb that is already built as well as none.
        QCOMPARE(ZorvikCursorWindow::shared(), shared);
        QCOMPARE(shared->orbWindow() ? shared->orbWindow()->orbSize() : 22.0, 22.0);
        shared->startFollowing();
        shared->caption(QStringLiteral("no server"), true);
        shared->point(100, 100, QStringLiteral("here"), false);
        // This cursor does not run on the test's clock, so real time has to pass while the event
        // loop runs.
        QTRY_COMPARE(shared->mode(), Mode::pointing);
        shared->setHiddenForCapture(true);
        QVERIFY(!shared->orbWindow()->isVisible());
        shared->setHiddenForCapture(false);
        QVERIFY(shared->orbWindow()->isVisible());
        shared->clearPoints();
        shared->stopFollowing();
        shared->hide();
        QVERIFY(!shared->isFrameClockRunning());
    }

    void withoutScreensEverythingStillWorks()
    {
        desktop->screenFrames.clear();
        desktop->pointerAt = {0, 0};
        cursor->show();
        // Without a primary screen the bottom edge counts as 0, so the corner place becomes 0 -
        // 96.
        QCOMPARE(cursor->orbWindow()->geometry().topLeft(), QPoint(0, -96));
        cursor->startFollowing();
        cursor->caption(QStringLiteral("no screen"), false);
        QVERIFY(bubbleVisible());
        cursor->point(300, 300, QStringLiteral("there"), false);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing; }));
        QCOMPARE(cursor->bubbleWindow()->geometry().left(), 300 + 23 - 20);
    }

    void aStillPointerLetsTheOrbRestUntilItMoves()
    {
        Watch watch;
        watchWith(watch);
        desktop->pointerAt = {400, 300};
        cursor->startFollowing();
        QVERIFY(cursor->isFrameClockRunning());
        QVERIFY(runUntil([&] { return cursor->isResting(); }, 5s));
        QVERIFY(!cursor->isFrameClockRunning());
        // The centre is exactly on its place and not merely near it, and the velocity is exactly
        // zero: coming to rest ends the spring's last small movements.
        QCOMPARE(*cursor->center(), QPointF(414, 314));
        QCOMPARE(cursor->velocity(), QPointF());
        QCOMPARE(watch.started, 1);
        // Nothing runs while it rests.
        const double phase = cursor->phase();
        advance(3s);
        QCOMPARE(cursor->phase(), phase);

        desktop->pointerAt = {900, 600};
        // Changing pointerAt alone would go unnoticed, because no frame looks at the pointer while
        // the orb rests. The report is what starts the clock again.
        watch.moved();
        QVERIFY(cursor->isFrameClockRunning() && !cursor->isResting());
        advance(50ms);
        QVERIFY(cursor->velocity().x() > 0 && cursor->velocity().y() > 0);
        QVERIFY(runUntil([&] { return cursor->isResting(); }, 5s));
        QCOMPARE(*cursor->center(), QPointF(914, 614));
        QCOMPARE(orbOnScreen(), QPointF(914, 614));
        // One watch serves every rest; a report while the orb moves anyway changes nothing.
        watch.moved();
        advance(1s);
        QCOMPARE(watch.started, 1);
    }

    void anythingToShowWakesARestingOrb()
    {
        Watch watch;
        watchWith(watch);
        desktop->pointerAt = {400, 300};
        cursor->startFollowing();
        QVERIFY(runUntil([&] { return cursor->isResting(); }, 5s));

        // Listening animates the orb: it does not rest until it is idle again and has faded back.
        cursor->setActivity(QStringLiteral("listening"));
        QVERIFY(cursor->isFrameClockRunning());
        advance(3s);
        QVERIFY(cursor->isFrameClockRunning() && !cursor->isResting());
        cursor->setActivity(QStringLiteral("idle"));
        QVERIFY(runUntil([&] { return cursor->isResting(); }, 5s));
        // 1/512 is just under half of one 8-bit opacity step (1/510), so the orb rests only once
        // the listening look has faded out of sight.
        QVERIFY(look().listeningOpacity < 1.0 / 512);

        // A caption shows beside it and keeps it awake while shown.
        cursor->caption(QStringLiteral("on my way"), true);
        QVERIFY(cursor->isFrameClockRunning());
        QVERIFY(runUntil([&] { return cursor->bubble().shownText() == QStringLiteral("on my way"); }, 5s));
        advance(2s);
        QVERIFY(!cursor->isResting());
        // The caption has been whole for 2 s, more than its dwell, so it goes at once and the orb
        // can rest again.
        cursor->clearCaption();
        QVERIFY(runUntil([&] { return cursor->isResting(); }, 5s));

        // A move flies there, as with a running clock, and comes back to rest beside the pointer.
        cursor->move(800, 200);
        // The clock is stopped while the orb rests, yet the move is flown and not slid: resting
        // still counts as following.
        QCOMPARE(cursor->mode(), Mode::flying);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing; }));
        QCOMPARE(orbOnScreen(), QPointF(800, 200));
        QVERIFY(runUntil([&] { return cursor->isResting(); }, 5s));
        QCOMPARE(*cursor->center(), QPointF(414, 314));

        // Guide points too.
        cursor->point(600, 500, QStringLiteral("here"), false);
        QVERIFY(runUntil([&] { return cursor->mode() == Mode::pointing; }));
        QVERIFY(bubbleVisible());
    }

    void withoutReportsOfMovesTheClockKeepsLooking()
    {
        Watch watch;
        watch.reports = false;
        watchWith(watch);
        desktop->pointerAt = {400, 300};
        cursor->startFollowing();
        advance(5s);
        QVERIFY(cursor->isFrameClockRunning() && !cursor->isResting());
        // The cursor asked once, was told no, and did not ask again at each later frame.
        QCOMPARE(watch.started, 1);
        desktop->pointerAt = {900, 600};
        QVERIFY(runUntil([&] { return near(*cursor->center(), QPointF(914, 614), 0.5); }, 3s));

        // And with no watch at all.
        cursor->setPointerWatch({});
        // With an empty function there is nothing to wake the orb, so it must not rest, however
        // still the pointer is.
        advance(5s);
        QVERIFY(cursor->isFrameClockRunning() && !cursor->isResting());
    }

    void stoppingARestingOrbLeavesItStopped()
    {
        Watch watch;
        watchWith(watch);
        cursor->startFollowing();
        QVERIFY(runUntil([&] { return cursor->isResting(); }, 5s));
        // Stopping ends the rest as well. The watch can still report moves afterwards, and such a
        // report must not start the clock again.
        cursor->stopFollowing();
        QVERIFY(!cursor->isResting());
        desktop->pointerAt = {900, 600};
        watch.moved();
        advance(1s);
        QVERIFY(!cursor->isFrameClockRunning());
        cursor->hide();
        watch.moved();
        QVERIFY(!cursor->isFrameClockRunning());
    }
};

// Supplies main() and the application object the windows need. The include after it brings in the
// meta-object code, which a Q_OBJECT class declared in a .cpp file needs.
QTEST_MAIN(ZorvikCursorWindowTests)
#include "ZorvikCursorWindowTests.moc"
