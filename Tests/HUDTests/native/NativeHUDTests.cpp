// SPDX-License-Identifier: Apache-2.0

#include "HUD/FakeHUDBrainLink.h"
#include "HUD/FakePanelFocus.h"
#include "HUD/FakePointerWatch.h"
#include "HUD/FakeScreens.h"
#include "HUD/SteppedAnimations.h"
#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/cards/LiteCardView.h"
#include "ZorvikHUD/native/CardSlotView.h"
#include "ZorvikHUD/native/NativeHUD.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikKit/ManualClock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <thread>

using namespace std::chrono_literals;

namespace {

// Runs a whole NativeHUD on fakes for the clock, brain, screens, pointer and focus, and checks its
// panel, hover, layout requests, card poll and decisions. A test makes the HUD send something,
// answers it through the fake brain by path, and then looks at the view or at what was sent next.
// Layout and card answers reach the HUD through the main thread's event loop, so a test must let
// that loop run (QTRY_ or processEvents) before it checks the effect or advances the clock.
// Everything is rebuilt for each test, apart from the token provider, which is static and is reset
// in cleanup().
std::optional<QByteArray> body(const char* json)
{
    return QByteArray(json).replace('\'', '"');
}

} // namespace

// The fakes are declared before the HUD that uses them, so even plain member destruction takes the
// HUD down first.
class NativeHUDTests : public QObject {
    Q_OBJECT

    std::unique_ptr<SteppedAnimations> animations;
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<FakeHUDBrainLink> brain;
    std::unique_ptr<FakeScreens> screens;
    std::unique_ptr<FakePointerWatch> pointer;
    std::unique_ptr<FakePanelFocus> focus;
    std::unique_ptr<NativeHUD> hud;

    // The position is stored before the watch reports a move, because the report carries no
    // position; the other way round the HUD would act on the old one.
    void movePointer(QPoint to)
    {
        screens->pointer = to;
        pointer->move();
    }

private Q_SLOTS:
    void init()
    {
        // Made first and dropped last, so it is in place for the whole life of the HUD and its
        // view.
        animations = std::make_unique<SteppedAnimations>();
        clock = std::make_unique<ManualClock>();
        brain = std::make_unique<FakeHUDBrainLink>();
        screens = std::make_unique<FakeScreens>();
        screens->displays = {FakeScreens::plain(QRect(0, 0, 1280, 800))};
        // Far from the top centre, where the panel hangs, so a test starts without a hover.
        screens->pointer = QPoint(100, 700);
        pointer = std::make_unique<FakePointerWatch>();
        focus = std::make_unique<FakePanelFocus>();
        hud = std::make_unique<NativeHUD>(NativeHUD::Services {*clock, *brain, *screens, *pointer, *focus});
        // The provider is static and outlives this HUD, which is why cleanup() puts an empty one
        // back.
        ScreenBridge::setTokenProvider([] { return QStringLiteral("t0k3n"); });
    }

    void cleanup()
    {
        // Torn down in the reverse order of init(), so the HUD goes while everything it was given
        // still exists.
        hud.reset();
        focus.reset();
        pointer.reset();
        screens.reset();
        brain.reset();
        clock.reset();
        animations.reset();
        ScreenBridge::setTokenProvider([] { return QString(); });
    }

    void hoverRegions()
    {
        // The region is centred on the screen, starts at its top edge and reaches 14 below the
        // shape: for 440 × 37, x is (1280 - 440) / 2 = 420 and the height is 37 + 14 = 51.
        const HUDScreen screen = FakeScreens::plain(QRect(0, 0, 1280, 800));
        QCOMPARE(NativeHUD::hoverRegion(screen, QSizeF(440, 37), QSizeF(440, 37), {501, 620}, false),
            QRectF(420, 0, 440, 51));
        QCOMPARE(NativeHUD::hoverRegion(screen, QSizeF(440, 37), QSizeF(501, 81), {501, 620}, false),
            QRectF(389.5, 0, 501, 95));
        // Hovering widens the region by 22 on every side: 389.5 - 22 = 367.5, 501 + 44 = 545 and
        // 95 + 44 = 139. The same pointer position can therefore keep a hover going without being
        // able to start one.
        QCOMPARE(NativeHUD::hoverRegion(screen, QSizeF(440, 37), QSizeF(501, 81), {501, 620}, true),
            QRectF(367.5, -22, 545, 139));
        // Before the view reports a shape: the bar, or the whole panel while hovering; never under 320 × 46.
        QCOMPARE(
            NativeHUD::hoverRegion(screen, QSizeF(100, 20), std::nullopt, {501, 620}, false), QRectF(480, 0, 320, 46));
        // With no shape reported yet, the panel's 620 gives 620 + 14 + 44 = 678 while hovering.
        QCOMPARE(
            NativeHUD::hoverRegion(screen, QSizeF(320, 32), std::nullopt, {501, 620}, true).size(), QSizeF(545, 678));
    }

    void layouts()
    {
        // With no bar in the answer, the bar takes the panel's width and the notch's height, 520 ×
        // 32.
        auto applied = NativeHUD::layoutFrom({{"notch", {185, 32}}, {"panel", {520, 640}}}, std::nullopt);
        QCOMPARE(applied.layout, (NativeHUDView::Layout {185, 32, 520, 44}));
        QCOMPARE(applied.bar, QSizeF(520, 32));
        QCOMPARE(applied.panel, QSizeF(520, 640));
        // The screen's own notch supplies the width 150, but the height 37 comes from the bar in
        // the answer, not from the 30 measured on the screen. The panel, not given, falls back to
        // 501 × 620.
        applied = NativeHUD::layoutFrom({{"bar", {440, 37}}}, QSizeF(150, 30));
        QCOMPARE(applied.layout, (NativeHUDView::Layout {150, 37, 440, 44}));
        QCOMPARE(applied.panel, QSizeF(501, 620));
        // With nothing to go on, the fallbacks are a notch of 200 × 32 and a width of 501.
        applied = NativeHUD::layoutFrom({}, std::nullopt);
        QCOMPARE(applied.layout, (NativeHUDView::Layout {200, 32, 501, 44}));

        QVERIFY(!NativeHUD::notchMetrics(std::nullopt));
        // The notch is the gap between the two areas beside it: 852 - 660 = 192. The next gap, 760
        // - 700 = 60, is raised to the minimum of 120.
        QCOMPARE(NativeHUD::notchMetrics(FakeScreens::notched(QRect(0, 0, 1512, 982), 32, 660, 852)), QSizeF(192, 32));
        QCOMPARE(NativeHUD::notchMetrics(FakeScreens::notched(QRect(0, 0, 1512, 982), 32, 700, 760)), QSizeF(120, 32));
        HUDScreen half = FakeScreens::notched(QRect(0, 0, 1512, 982), 38, 660, 852);
        // With one edge unknown the gap cannot be measured: the width falls back to 200 while the
        // height of 38 is kept.
        half.auxiliaryRightMinX.reset();
        QCOMPARE(NativeHUD::notchMetrics(half), QSizeF(200, 38));
    }

    void levelsAreClamped()
    {
        // The view has to exist first, since a level sent before show() would be dropped.
        hud->show();
        hud->level(1.7);
        QCOMPARE(hud->view()->micTarget, 1.0);
        hud->level(-0.2);
        QCOMPARE(hud->view()->micTarget, 0.0);
        // NaN compares false with every bound, so a plain range check would let it through to the
        // view.
        hud->level(std::nan(""));
        QCOMPARE(hud->view()->micTarget, 0.0);
    }

    // Calls before the panel exists are dropped, not kept for later.
    void callsBeforeShowAreDropped()
    {
        hud->caption(QStringLiteral("early"));
        hud->set(HUD::State::thinking);
        QVERIFY(!hud->view());
        hud->show();
        QCOMPARE(hud->view()->caption(), QString());
        QCOMPARE(hud->view()->state(), HUD::State::idle);
    }

    // On the main thread a call has taken effect when it returns; from another thread it comes later, in order.
    void mainThreadHops()
    {
        hud->show();
        // Both calls are made on the main thread and checked with no event loop run in between.
        hud->set(HUD::State::thinking);
        hud->rest();
        QCOMPARE(hud->view()->state(), HUD::State::idle);

        std::thread audio([this] {
            hud->set(HUD::State::listening);
            // 101 levels from 0 to 1; the target of 1.0 at the end shows that the last one won and
            // that rest() left it alone.
            for (int i = 0; i <= 100; ++i)
                hud->level(i / 100.0);
            hud->caption(QStringLiteral("first"));
            hud->caption(QStringLiteral("second"));
            hud->rest();
        });
        // After the join every call has returned, but this thread has not run its event loop, so
        // none can have taken effect yet.
        audio.join();
        QCOMPARE(hud->view()->caption(), QString()); // nothing yet: queued for the main thread
        // QTRY_COMPARE runs the event loop and so lets the queued calls in. "second" and the idle
        // state then show that they were applied in the order they were made.
        QTRY_COMPARE(hud->view()->caption(), QStringLiteral("second"));
        QCOMPARE(hud->view()->state(), HUD::State::idle);
        QCOMPARE(hud->view()->micTarget, 1.0);
    }

    void showTwiceMakesOneWindow()
    {
        hud->show();
        // A QPointer turns null if its view is deleted, so a replaced window cannot pass as the
        // same one.
        QPointer<NativeHUDView> first = hud->view();
        hud->show();
        QCOMPARE(hud->view(), first.data());
        QCOMPARE(pointer->starts, 1);
        QVERIFY(hud->view()->isVisible());
        // Centred at the top: (1280 - 501) / 2 = 389.5, rounded to 390.
        QCOMPARE(hud->view()->geometry(), QRect(390, 0, 501, 620));
        // The pointer is away from the panel, so clicks pass through to whatever lies beneath.
        QVERIFY(hud->ignoresMouseEvents());
        hud->hide();
        QVERIFY(!hud->view()->isVisible());
        QVERIFY(!hud->isPolling());
    }

    void hideBeforeShowChangesNothing()
    {
        hud->hide();
        QVERIFY(!hud->view());
    }

    // The hover region follows the shape; leaving it by more than 22 points ends the hover.
    void hoverAndClickThrough()
    {
        hud->show();
        QVERIFY(brain->answer("layout", body("{'bar': [440, 37], 'panel': [501, 620]}")));
        // The answer takes effect on the main thread, so the event loop has to run before the
        // bar's size counts for the hover.
        QTRY_VERIFY(hud->layoutArrived());
        QVERIFY(hud->ignoresMouseEvents());

        // 45 lies within the 51 that the region of the 440 × 37 bar reaches down, so the hover
        // starts.
        movePointer({640, 45});
        QVERIFY(hud->isHoveringPanel());
        QVERIFY(!hud->ignoresMouseEvents());
        QCOMPARE(hud->view()->stage(), NativeHUDView::Stage::slim);
        // The view now reports 501 × 81: the region is 501 × 95, and 545 × 139 while hovering.
        movePointer({640, 95 + 20});
        QVERIFY(hud->isHoveringPanel());
        // Ending a hover gives the focus back; the window is made active first so that there is a
        // focus to return. Activation is asynchronous, hence the wait.
        hud->view()->activateWindow();
        QTRY_VERIFY(hud->view()->isActiveWindow());
        // While hovering the region reaches down to 95 + 22 = 117. The earlier 115 was inside; 125
        // is outside and ends the hover.
        movePointer({640, 95 + 30});
        QVERIFY(!hud->isHoveringPanel());
        QVERIFY(hud->ignoresMouseEvents());
        QCOMPARE(focus->givenBack, 1);
    }

    void hoverNeedsAScreen()
    {
        // Both the list and the main index are emptied, so there is no screen to measure from. The
        // position tried below would lie inside the panel on the usual display.
        screens->displays.clear();
        screens->mainIndex.reset();
        hud->show();
        movePointer({640, 10});
        QVERIFY(!hud->isHoveringPanel());
    }

    void layoutRequests()
    {
        // The port has to be set before show(), which sends the first layout request at once.
        hud->configure(9000);
        hud->show();
        const auto sent = brain->sent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].port, 9000);
        QCOMPARE(sent[0].request.method, QByteArray("GET"));
        QCOMPARE(sent[0].request.path, QStringLiteral("layout"));
        QCOMPARE(sent[0].request.timeout, 60s);
        QCOMPARE(sent[0].request.authorization, QByteArray("Bearer t0k3n"));

        QVERIFY(brain->answer("layout", body("{'notch': [185, 32], 'panel': [520, 640]}")));
        QTRY_VERIFY(hud->layoutArrived());
        QCOMPARE(hud->hudLayout(), (NativeHUDView::Layout {185, 32, 520, 44}));
        // The answer names no bar, so it is derived from the panel's width and the notch's height.
        QCOMPARE(hud->stageSizes(), std::optional(std::pair(QSizeF(520, 32), QSizeF(520, 640))));
        // The window takes the new panel size and is centred again: (1280 - 520) / 2 = 380.
        QCOMPARE(hud->view()->geometry(), QRect(380, 0, 520, 640));
        QCOMPARE(hud->view()->layoutMetrics(), (NativeHUDView::Layout {185, 32, 520, 44}));

        // After a usable answer, an empty one applies the fallbacks and asks no more.
        hud->reload();
        QVERIFY(brain->answer("layout", body("{'notch': [1]}")));
        QTRY_COMPARE(hud->hudLayout(), (NativeHUDView::Layout {200, 32, 501, 44}));
        // Far longer than the 0.6 s after which an unreadable layout would otherwise be asked for
        // again; the count stays at the first request and the reload.
        clock->advance(5s);
        QCOMPARE(brain->count("layout"), 2);
    }

    // Without a usable answer the layout is asked again 0.6 s after each empty outcome.
    void layoutRetries()
    {
        hud->show();
        QVERIFY(brain->answer("layout", body("{'notch': ['185', '32']}")));
        // Without this the retry would not be scheduled yet when the clock moves, and the 600 ms
        // would be counted from too late a point.
        QCoreApplication::processEvents(); // the answer's hop to the main thread
        // The fallback sizes are applied straight away, so the panel is usable while the retries
        // go on.
        QVERIFY(hud->stageSizes());
        // 599 ms and then 1 ms pin the delay from both sides: no request before 600 ms, one at 600
        // ms.
        clock->advance(599ms);
        QCOMPARE(brain->count("layout"), 1);
        clock->advance(1ms);
        QCOMPARE(brain->count("layout"), 2);
        QVERIFY(brain->answer("layout", std::nullopt));
        QCoreApplication::processEvents();
        clock->advance(600ms);
        QCOMPARE(brain->count("layout"), 3);
        QVERIFY(brain->answer("layout", body("{'panel': [501, 620]}")));
        QTRY_VERIFY(hud->layoutArrived());
        // Once a usable answer is in, the chain of retries ends.
        clock->advance(5s);
        QCOMPARE(brain->count("layout"), 3);
    }

    // Reloads while the layout cannot be read share one pending retry instead of starting a chain each.
    void reloadsShareOneLayoutRetry()
    {
        hud->show();
        hud->reload();
        hud->reload();
        // show() and each reload() send a request of their own without waiting for one another;
        // only the retries are shared.
        QCOMPARE(brain->count("layout"), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY(brain->answer("layout", std::nullopt));
        QCoreApplication::processEvents();
        // Three empty answers lead to one retry, so the count goes from 3 to 4 rather than to 6.
        clock->advance(600ms);
        QCOMPARE(brain->count("layout"), 4);
        QVERIFY(brain->answer("layout", std::nullopt));
        QCoreApplication::processEvents();
        clock->advance(600ms);
        QCOMPARE(brain->count("layout"), 5);
        QVERIFY(brain->answer("layout", body("{'panel': [501, 620]}")));
        QTRY_VERIFY(hud->layoutArrived());
        clock->advance(5s);
        QCOMPARE(brain->count("layout"), 5);
    }

    // The card poll: one request at a time, every 0.7 s, cards to the slot and the whole list to onCards.
    void cardPoll()
    {
        QList<QList<ActionCardSpec>> lists;
        // Someone has to want the cards: with neither a panel nor this callback the feed sends
        // nothing, as noPollWithoutAnyone() shows.
        hud->setOnCards([&](const QList<ActionCardSpec>& cards) { lists.append(cards); });
        hud->startCardFeed();
        // Starting twice must not create a second timer; only one request is counted at 700 ms.
        hud->startCardFeed();
        clock->advance(699ms);
        QCOMPARE(brain->count("cards"), 0);
        clock->advance(1ms);
        QCOMPARE(brain->count("cards"), 1);
        QCOMPARE(brain->sent().last().request.timeout, 3s);
        clock->advance(2100ms); // three more ticks while the first is outstanding: nothing more is sent
        QCOMPARE(brain->count("cards"), 1);

        // Card "a" is listed twice, so the callback gets two cards: the newer "A2" in first place,
        // then "b".
        QVERIFY(brain->answer("cards",
            body("{'cards': [{'id': 'a', 'title': 'A'}, {'id': 'b', 'title': 'B'}, {'id': 'a', 'title': 'A2'}]}")));
        QTRY_COMPARE(lists.size(), 1);
        QCOMPARE(lists[0].size(), 2);
        QCOMPARE(lists[0][0].title, QStringLiteral("A2"));

        // The answer frees the poll, but the next request still waits for the next tick.
        clock->advance(700ms);
        QCOMPARE(brain->count("cards"), 2);
        // A body that cannot be read as a list is passed on as an empty list instead of being
        // withheld, and the same goes for no answer below.
        QVERIFY(brain->answer("cards", body("{'cards': {}}")));
        QTRY_COMPARE(lists.size(), 2);
        QVERIFY(lists[1].isEmpty());
        clock->advance(700ms);
        QVERIFY(brain->answer("cards", std::nullopt)); // a timeout or a dropped connection
        QTRY_COMPARE(lists.size(), 3);
        QVERIFY(lists[2].isEmpty());
        hud->stopCardFeed();
        clock->advance(5s);
        QCOMPARE(brain->count("cards"), 3);
    }

    // The feed asks only while the brain is ready: it waits for it, stops when it goes down (an answer still on
    // its way is dropped), comes back with it, and stays stopped once stopped.
    void cardFeedFollowsTheBrain()
    {
        QList<QList<ActionCardSpec>> lists;
        hud->setOnCards([&](const QList<ActionCardSpec>& cards) { lists.append(cards); });
        hud->setBrainReady(false);
        // The start is remembered while the brain is down, so readiness alone sets the poll going
        // further on.
        hud->startCardFeed();
        clock->advance(3s);
        QCOMPARE(brain->count("cards"), 0);
        QVERIFY(!hud->isPolling());

        hud->setBrainReady(true);
        clock->advance(700ms);
        QCOMPARE(brain->count("cards"), 1);
        // The brain goes down while a request is still open, so the answer below belongs to a feed
        // that has since paused.
        hud->setBrainReady(false);
        QVERIFY(brain->answer("cards", body("{'cards': [{'id': 'p', 'title': 'Approve payment'}]}")));
        // Gives the late answer every chance to arrive; without running the loop, the empty list
        // below would prove nothing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        clock->advance(5s);
        QCOMPARE(brain->count("cards"), 1);
        QVERIFY(lists.isEmpty());

        // The request abandoned earlier must not count as still open, or the poll would never ask
        // again.
        hud->setBrainReady(true);
        clock->advance(700ms);
        QCOMPARE(brain->count("cards"), 2);
        QVERIFY(brain->answer("cards", body("{'cards': [{'id': 'q', 'title': 'Q'}]}")));
        QTRY_COMPARE(lists.size(), 1);

        // After an explicit stop, the brain coming back does not restart the feed, unlike the
        // pause above.
        hud->stopCardFeed();
        hud->setBrainReady(false);
        hud->setBrainReady(true);
        clock->advance(5s);
        QCOMPARE(brain->count("cards"), 2);
        QVERIFY(!hud->isPolling());
    }

    void cardsReachThePanel()
    {
        // Showing the panel starts the poll by itself; startCardFeed() is not called here.
        hud->show();
        clock->advance(700ms);
        QVERIFY(brain->answer("cards", body("{'cards': [{'id': 'c1', 'title': 'Send it', 'state': 'proposed'}]}")));
        QTRY_VERIFY(hud->view()->cards()->action());
        QCOMPARE(hud->view()->stage(), NativeHUDView::Stage::cards);
        // The panel's own action cards carry no decision: they show the spoken-answer hint.
        QVERIFY(hud->view()->cards()->action()->showsHint());
    }

    void noPollWithoutAnyone()
    {
        // Started, but with no panel shown and no callback set there is nobody to hand cards to,
        // so nothing is asked.
        hud->startCardFeed();
        clock->advance(3s);
        QCOMPARE(brain->count("cards"), 0);
    }

    void decisions()
    {
        std::optional<bool> early;
        // A blank id is refused on the spot: the callback gets false before decide() returns, and
        // no request is sent.
        hud->decide(QStringLiteral("   "), true, [&](bool ok) { early = ok; });
        QCOMPARE(early, std::optional(false));
        QVERIFY(brain->sent().isEmpty());

        // Atomic because the callback writes them on another thread while this one reads them.
        std::atomic<int> answered {0};
        // Starts as true, so the check below can only pass if the callback really ran and found
        // itself off the main thread.
        std::atomic<bool> onMain {true};
        std::atomic<bool> settled {false};
        hud->decide(QStringLiteral(" c7\n"), false, [&](bool ok) {
            // The counter is raised last, so a reader who sees 1 also sees the other two values.
            settled = ok;
            onMain = QThread::currentThread() == qApp->thread();
            ++answered;
        });
        const auto sent = brain->sent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].request.method, QByteArray("POST"));
        QCOMPARE(sent[0].request.path, QStringLiteral("cards/decision"));
        QCOMPARE(sent[0].request.timeout, 6s);
        QCOMPARE(
            QJsonDocument::fromJson(*sent[0].request.body).object(), (QJsonObject {{"id", "c7"}, {"confirm", false}}));
        QVERIFY(brain->answer("cards/decision", body("{'ok': true}")));
        // Already 1 with no event loop run since the answer, so the result does not pass through
        // the main thread. A caller that touches widgets has to make that hop itself.
        QCOMPARE(answered.load(), 1);
        QVERIFY(settled);
        QVERIFY(!onMain); // the network's thread

        // The flag is still true from the decision before, so finding it false shows that this
        // callback ran as well.
        hud->decide(QStringLiteral("c8"), true, [&](bool ok) { settled = ok; });
        QVERIFY(brain->answer("cards/decision", body("{'ok': 'yes'}")));
        QVERIFY(!settled);
    }

    void withoutATokenNoCredential()
    {
        // Replaces the provider from init(). An empty token gives an empty authorization, not a
        // bare "Bearer" without a value.
        ScreenBridge::setTokenProvider([] { return QString(); });
        hud->show();
        QCOMPARE(brain->sent()[0].request.authorization, QByteArray());
    }

    void panelOnlyOperations()
    {
        hud->show();
        hud->setAssistantName(QStringLiteral("Ada"));
        hud->setObserving(true);
        hud->setDocked(true);
        // Comes before the plan, because the slot drops lite lines while a mission is showing.
        hud->activity(QStringLiteral("Searching"));
        QVERIFY(hud->view()->isObserving());
        QVERIFY(hud->view()->isDocked());
        QVERIFY(hud->view()->cards()->lite());
        hud->agentPlan(QStringLiteral("Find it"), {{"s1", "Look"}});
        QVERIFY(hud->view()->cards()->mission());
        hud->agentStepStart(QStringLiteral("s1"));
        hud->agentStepResult(QStringLiteral("s1"), true);
        hud->agentDone(true, QStringLiteral("Found."));
        // The 4 s for which a successful mission stays up.
        clock->advance(4s);
        QVERIFY(!hud->view()->cards()->mission());
        hud->askConnect(QStringLiteral("Gmail"), QStringLiteral("https://example.com/ok"));
        QVERIFY(hud->view()->cards()->connect());
        // value() throws if the object makes no card, so a bad fixture cannot go unnoticed. The
        // state is left out and the card is still made.
        hud->actionCard(ActionCardSpec::from(QJsonObject {{"id", "x"}, {"title", "T"}}).value());
        QVERIFY(hud->view()->cards()->action());

        QStringList submitted;
        int talks = 0;
        hud->setOnSubmit([&](const QString& text) { submitted.append(text); });
        hud->setOnTalk([&] { ++talks; });
        // Calls the view's own callbacks as typing and tapping would, to see that they reach the
        // handlers set on the HUD.
        hud->view()->onSubmit(QStringLiteral("hello"));
        hud->view()->onTap();
        QCOMPARE(submitted, QStringList {"hello"});
        QCOMPARE(talks, 1);
    }

    void hostingRules()
    {
        QVERIFY(hud->canHost(QStringLiteral("settings")));
        QVERIFY(!hud->canHost(QStringLiteral("connections")));
        QVERIFY(!hud->drawsOwnClose());
        // Refused because of the name, and before any panel is built, as the missing view shows.
        QVERIFY(!hud->present(QStringLiteral("connections"), QUrl("http://127.0.0.1:8765"), {}, {}));
        QVERIFY(!hud->view()); // nothing changed
        QVERIFY(!hud->isHosting(QStringLiteral("settings")));
        hud->dismiss(QStringLiteral("settings")); // nothing hosted: nothing happens
        hud->evaluate(QStringLiteral("1"), QStringLiteral("settings"));

        // Without a screen to hang the panel from, nothing can be shown, and hosting says so.
        screens->displays.clear();
        // The name is one the HUD can host, so the refusal here comes from having no screen.
        QVERIFY(!hud->present(QStringLiteral("settings"), QUrl("http://127.0.0.1:8765"), {}, {}));
        QVERIFY(!hud->isHosting(QStringLiteral("settings")));
    }
};

// QTEST_MAIN creates the application object behind qApp, whose thread decisions() compares with.
QTEST_MAIN(NativeHUDTests)
#include "NativeHUDTests.moc"
