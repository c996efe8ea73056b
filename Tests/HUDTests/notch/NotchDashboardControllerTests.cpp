// SPDX-License-Identifier: Apache-2.0

#include "HUD/FakePanelFocus.h"
#include "HUD/FakePointerWatch.h"
#include "HUD/FakeScreens.h"
#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/cards/ConnectCardView.h"
#include "ZorvikHUD/cards/LiteCardView.h"
#include "ZorvikHUD/cards/MissionCardView.h"
#include "ZorvikHUD/cards/PrimaryPillView.h"
#include "ZorvikHUD/design/HoverIconButton.h"
#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/notch/NotchDashboardView.h"
#include "ZorvikHUD/notch/NotchDashboardWindow.h"
#include "ZorvikHUD/notch/NotchHoverGate.h"
#include "ZorvikKit/ManualClock.h"

#include <QPointer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// Drives a NotchDashboardController through fake displays, pointer and keyboard focus, and checks
// what its window, view, gate and stage show afterwards. Each test starts with a new controller on
// one 1280 by 800 display, the pointer away from the panel and no handlers set. Tests feed it
// pointer moves, card lists, agent events or screen requests and read the result back from the
// controller. Its delays run on a manual clock, so a limit can be checked one millisecond early
// and then exactly on time. Handlers must be wired before a decision card is applied if its
// buttons are to appear.
Q_DECLARE_METATYPE(QList<ActionCardSpec>)

namespace {

// The id and the state are what the tests vary; the other fields are filler. Two calls with the
// same id stand for one card at two moments, as when "a" goes from proposed to done.
ActionCardSpec card(const QString& id, ActionCardState state)
{
    ActionCardSpec spec;
    spec.id = id;
    spec.app = "gmail";
    spec.title = "Send the weekly report";
    spec.state = state;
    spec.pill = "Sending";
    return spec;
}

const QRect desktop(0, 0, 1280, 800);
const QPoint outside(100, 600);
// 640 is the middle of the 1280 wide desktop, and y = 10 lies within the collapsed band at the top
// edge.
const QPoint overTheBand(640, 10);

} // namespace

// The dashboard's controller with fake displays, pointer and keyboard, on a manual clock.
class NotchDashboardControllerTests : public QObject {
    Q_OBJECT

    ManualClock clock;
    FakeScreens screens;
    FakePointerWatch pointer;
    FakePanelFocus focus;
    // Declared after the fakes and the clock it is built on, so it is destroyed before them.
    std::unique_ptr<NotchDashboardController> dashboard;
    QStringList opened;
    QStringList submitted;
    int talks = 0;
    QList<std::pair<QString, bool>> decisions;

    // The position has to be stored first: the move notice carries no coordinates, so the
    // controller can only learn the place by asking the screens. The other order would have it act
    // on the old position.
    void moveTo(QPoint location)
    {
        screens.pointer = location;
        pointer.move();
    }

    // There is no view before the first present or after invalidate, and that counts as closed.
    bool isOpen() const { return dashboard->view() && dashboard->view()->isExpanded(); }

    // Opens the panel with the pointer, the way a user does.
    void hoverOpen()
    {
        moveTo(overTheBand);
        // 80 ms is the whole hover delay. At 79 ms the panel is still shut, as hoverOpensAndCloses
        // checks.
        clock.advance(80ms);
    }

    // Records what reaches the host, so that tests can compare it. Setting onCardDecision also
    // changes what is drawn: a decision card applied without it has no confirm button. Call this
    // before apply when the buttons matter.
    void wire()
    {
        dashboard->onOpen = [this](const QString& control) { opened.append(control); };
        dashboard->onSubmit = [this](const QString& text) { submitted.append(text); };
        dashboard->onTalk = [this] { ++talks; };
        dashboard->onCardDecision = [this](const QString& id, bool confirm) { decisions.append({id, confirm}); };
    }

private Q_SLOTS:
    // Puts back the state that fixture members carry from one test to the next. The clock is not
    // among them and simply runs on, so tests must measure time from where they stand and not from
    // zero.
    void init()
    {
        screens.displays = {FakeScreens::plain(desktop)};
        screens.mainIndex = 0;
        screens.pointer = outside;
        opened.clear();
        submitted.clear();
        talks = 0;
        decisions.clear();
        dashboard = std::make_unique<NotchDashboardController>(screens, pointer, focus, clock);
    }

    void cleanup() { dashboard.reset(); }

    void presentingNeedsADisplay()
    {
        screens.displays.clear();
        // The main index goes together with the displays, or it would point into an empty list.
        screens.mainIndex.reset();
        dashboard->present();
        // Presenting without a display fails quietly: no window is made, and a later present can
        // still succeed.
        QCOMPARE(dashboard->window(), nullptr);
        // Operations before there is a panel only update the controller's memory.
        dashboard->setObserving(true);
        dashboard->setAssistantName("Nova");
        dashboard->caption("hello");
        dashboard->level(0.5);
        dashboard->apply({card("a", ActionCardState::proposed)});
        // The card list is kept in the feed even with no panel to draw it.
        QVERIFY(dashboard->feed().proposal());

        screens.displays = {FakeScreens::plain(desktop)};
        screens.mainIndex = 0;
        dashboard->present();
        QVERIFY(dashboard->window());
        // The window is 660 wide and centred on the display: 1280 / 2 - 330 = 310.
        QCOMPARE(dashboard->window()->geometry(), QRect(310, 0, 660, 470));
        QVERIFY(dashboard->window()->isVisible());
        QVERIFY(dashboard->view()->isObserving()); // remembered
        QCOMPARE(dashboard->view()->assistantName(), "Zorvik"); // lost
        NotchDashboardWindow* window = dashboard->window();
        dashboard->present();
        // Presenting twice keeps the same window; a second one would lose the state held by the
        // first view.
        QCOMPARE(dashboard->window(), window);
    }

    // A display with a notch is preferred to the main one, here the plain display at index 0. When
    // the notched display goes away, refreshDisplay moves the existing panel to what is left.
    void theNotchedDisplayCarriesThePanel()
    {
        screens.displays = {FakeScreens::plain(QRect(0, 0, 1920, 1080)),
            FakeScreens::notched(QRect(1920, 0, 1512, 982), 38, 1920 + 666, 1920 + 846)};
        screens.mainIndex = 0;
        dashboard->present();
        // The notch runs from 666 to 846 on its display, so its middle is 756, and the display
        // itself starts at x = 1920. Half the window's width, 330, is taken off to get the left
        // edge.
        QCOMPARE(dashboard->window()->geometry(), QRect(1920 + 756 - 330, 0, 660, 470));
        QVERIFY(dashboard->display()->hasNotch());
        // The notch is 180 wide and the closed hover region 260, which leaves 40 on either side of
        // it. The region is as high as the notch, 38.
        QCOMPARE(dashboard->hoverRegion(false), QRectF(1920 + 756 - 130, 0, 260, 38));

        // The displays change: the panel follows the new anchor.
        screens.displays = {FakeScreens::plain(QRect(0, 0, 1920, 1080))};
        dashboard->refreshDisplay();
        QCOMPARE(dashboard->window()->geometry(), QRect(960 - 330, 0, 660, 470));
        QVERIFY(!dashboard->view()->display().hasNotch());
    }

    // Click-through and opening follow different timing. Clicks are caught as soon as the pointer
    // enters the band and let through as soon as it leaves, while the panel itself opens after 80
    // ms and closes after 100 ms.
    void hoverOpensAndCloses()
    {
        dashboard->present();
        QVERIFY(dashboard->window()->isClickThrough());
        moveTo(overTheBand);
        QVERIFY(!dashboard->window()->isClickThrough());
        clock.advance(79ms);
        QVERIFY(!isOpen());
        clock.advance(1ms);
        QVERIFY(isOpen());
        // This point is far below the band, so staying open for a whole second shows that the
        // region grows with the panel.
        moveTo(QPoint(640, 120)); // over the open panel
        clock.advance(1s);
        QVERIFY(isOpen());
        moveTo(outside);
        QVERIFY(dashboard->window()->isClickThrough());
        clock.advance(100ms);
        QVERIFY(!isOpen());
    }

    // Calls the view's callbacks directly, as its widgets would. The handlers are set after
    // present here, so the controller has to look them up when a callback fires and not copy them
    // while building the view.
    void callbacksFromThePanel()
    {
        dashboard->present();
        wire();
        hoverOpen();
        dashboard->view()->onTap();
        QCOMPARE(talks, 1);
        dashboard->view()->onOpen("toggle_dock_cursor");
        QCOMPARE(opened, QStringList {"toggle_dock_cursor"});
        dashboard->view()->onClaimKeyboard();
        // Claiming the keyboard from the view hands it to the panel's window, which is the object
        // the focus fake records.
        QCOMPARE(focus.holder.data(), dashboard->window());
    }

    // A typed question opens the panel and holds it with no pointer on it. With no state change
    // from the assistant the hold lasts 15 s, checked here at 14 s and at 15 s.
    void aTypedQuestionHoldsThePanel()
    {
        dashboard->present();
        wire();
        dashboard->view()->onSubmit("what's next");
        QCOMPARE(submitted, QStringList {"what's next"});
        QVERIFY(dashboard->isTypedTurnLive());
        QVERIFY(isOpen());
        clock.advance(14s);
        QVERIFY(isOpen());
        clock.advance(1s);
        QVERIFY(!isOpen()); // released 15 s later, the pointer being elsewhere
    }

    // Going from another state to idle ends the typed turn at once, but the panel stays up for
    // another 2.5 s so that the answer can be read. Here it closes 5.5 s after the question, well
    // before the 15 s limit.
    void anIdleAfterATypedQuestionReleasesSooner()
    {
        dashboard->present();
        wire();
        dashboard->view()->onSubmit("what's next");
        dashboard->set(HUD::State::thinking);
        clock.advance(3s);
        dashboard->set(HUD::State::idle);
        QVERIFY(!dashboard->isTypedTurnLive());
        clock.advance(2499ms);
        QVERIFY(isOpen());
        clock.advance(1ms);
        QVERIFY(!isOpen());

        // An idle that repeats the last state changes nothing.
        dashboard->view()->onSubmit("and then?");
        // The state is still idle from the first round. If this counted as an end, a late or
        // repeated idle would cut off a question just asked.
        dashboard->set(HUD::State::idle);
        QVERIFY(dashboard->isTypedTurnLive());
        clock.advance(14s);
        QVERIFY(isOpen());
    }

    // Follows one card from proposal to receipt. Clicking a button only reports the choice; the
    // card stays until a later list shows it in another state, which is why both buttons can be
    // pressed in turn here.
    void decisionCards()
    {
        dashboard->present();
        wire();
        // The handlers were wired before this call, so the card is built with its confirm and
        // dismiss buttons.
        dashboard->apply({card("a", ActionCardState::proposed)});
        QVERIFY(isOpen()); // a decision opens the panel at once
        QVERIFY(dashboard->gate()->decisionPending());
        auto* decision = qobject_cast<ActionCardView*>(dashboard->view()->decisionSlot()->content());
        QVERIFY(decision);
        QCOMPARE(decision->spec().id, "a");
        QVERIFY(decision->confirmButton());
        QTest::mouseClick(decision->confirmButton(), Qt::LeftButton, {}, decision->confirmButton()->rect().center());
        QVERIFY(decision->dismissButton());
        QTest::mouseClick(decision->dismissButton(), Qt::LeftButton, {}, decision->dismissButton()->rect().center());
        QCOMPARE(decisions, (QList<std::pair<QString, bool>> {{"a", true}, {"a", false}}));

        // The same list again changes nothing; the card done retires it and shows the receipt.
        dashboard->apply({card("a", ActionCardState::proposed)});
        // The same widget must survive a repeated list. Rebuilding it on every poll could take a
        // button away in the middle of a click.
        QCOMPARE(dashboard->view()->decisionSlot()->content(), decision);
        dashboard->apply({card("a", ActionCardState::done)});
        QVERIFY(!dashboard->gate()->decisionPending());
        // The receipt takes the stage as a notice and no longer as a decision, so it may expire by
        // itself.
        QCOMPARE(dashboard->stage().tenant, std::optional(NotchCardTenant::notice));
        auto* receipt = qobject_cast<ActionCardView*>(dashboard->cardOnShow());
        QVERIFY(receipt);
        QVERIFY(receipt->collapsesPending());
        clock.advance(3999ms);
        QVERIFY(isOpen());
        clock.advance(1ms);
        QVERIFY(!isOpen()); // a done receipt lets the panel close 4 s later
        QCOMPARE(dashboard->stage().tenant, std::nullopt);
    }

    // With a renderer passed to apply, the host draws the proposal itself. The finished state is
    // not drawn at all, neither by the renderer nor as a built-in receipt.
    void aRendererDrawsOnlyTheDecision()
    {
        dashboard->present();
        QStringList rendered;
        const auto render = [&rendered](const ActionCardSpec& spec) -> QWidget* {
            rendered.append(spec.id);
            return new QWidget;
        };
        dashboard->apply({card("a", ActionCardState::proposed)}, render);
        QCOMPARE(rendered, QStringList {"a"});
        QVERIFY(dashboard->gate()->decisionPending());
        QVERIFY(dashboard->view()->decisionSlot()->content());
        // The card finished: the decision goes, and no receipt follows.
        dashboard->apply({card("a", ActionCardState::done)}, render);
        QVERIFY(!dashboard->gate()->decisionPending());
        QCOMPARE(dashboard->cardOnShow(), nullptr);
        QCOMPARE(dashboard->stage().tenant, std::nullopt);
        // Still one entry: the second list did not call the renderer.
        QCOMPARE(rendered, QStringList {"a"});
    }

    // No wire() here, so there is nobody to tell about a choice, and the card offers none.
    void decisionsWithoutAHandlerHaveNoControls()
    {
        dashboard->present();
        dashboard->apply({card("a", ActionCardState::proposed)});
        auto* decision = qobject_cast<ActionCardView*>(dashboard->view()->decisionSlot()->content());
        QVERIFY(decision);
        QVERIFY(!decision->confirmButton());
        // Retiring goes by id: a card that is not the one on show leaves the decision as it is.
        dashboard->retireCard("b");
        QVERIFY(dashboard->gate()->decisionPending());
        dashboard->retireCard("a");
        QVERIFY(!dashboard->gate()->decisionPending());
        QCOMPARE(dashboard->view()->decisionSlot()->content(), nullptr);
    }

    // States travel as int columns and are turned back into the enum when the test reads them.
    void receiptsLinger_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("closesAfterMs");

        QTest::newRow("done") << int(ActionCardState::done) << 4000;
        QTest::newRow("failed") << int(ActionCardState::failed) << 7000;
        QTest::newRow("unconfirmed") << int(ActionCardState::unconfirmed) << 7000;
        // -1 marks a row with no closing time; the test then checks that the panel is still open
        // after a minute.
        QTest::newRow("pending stays") << int(ActionCardState::pending) << -1;
    }

    // The pointer is away throughout, so only the receipt keeps the panel open, and the panel
    // closes in the same millisecond as the receipt ends.
    void receiptsLinger()
    {
        QFETCH(int, state);
        QFETCH(int, closesAfterMs);

        dashboard->present();
        dashboard->apply({card("r", ActionCardState::Value(state))});
        QVERIFY(isOpen());
        if (closesAfterMs < 0) {
            clock.advance(60s);
            QVERIFY(isOpen());
            return;
        }
        clock.advance(std::chrono::milliseconds(closesAfterMs - 1));
        QVERIFY(isOpen());
        clock.advance(1ms);
        QVERIFY(!isOpen());
    }

    // A row gives the list that puts a card on show, the list that follows it, and how long a
    // finished card may stay. 0 means that the card must be gone as soon as the second list is
    // applied, with no clock step between.
    void aCardTheBrainLetsGoLeavesThePanel_data()
    {
        QTest::addColumn<QList<ActionCardSpec>>("shown");
        QTest::addColumn<QList<ActionCardSpec>>("then");
        QTest::addColumn<int>("leavesAfterMs"); // while the brain lists `then` every 0.7 s

        // A long list must still lead to one card on show, and an empty list must clear it as
        // quickly as it clears a single card.
        QList<ActionCardSpec> thousand;
        for (int i = 0; i < 1000; ++i)
            thousand.append(card(QStringLiteral("c%1").arg(i), ActionCardState::pending));
        const QList<ActionCardSpec> pending {card("c1", ActionCardState::pending)};

        QTest::newRow("pending, then no longer listed") << pending << QList<ActionCardSpec> {} << 0;
        QTest::newRow("pending, then listed as cleared")
            << pending << QList<ActionCardSpec> {card("c1", ActionCardState::cleared)} << 0;
        QTest::newRow("pending, then done")
            << pending << QList<ActionCardSpec> {card("c1", ActionCardState::done)} << 4000;
        QTest::newRow("pending, then failed")
            << pending << QList<ActionCardSpec> {card("c1", ActionCardState::failed)} << 7000;
        QTest::newRow("proposed, then no longer listed")
            << QList<ActionCardSpec> {card("c1", ActionCardState::proposed)} << QList<ActionCardSpec> {} << 0;
        QTest::newRow("a thousand pending, then none") << thousand << QList<ActionCardSpec> {} << 0;
    }

    // Whatever card the brain showed, once it lets the card go the panel shows its ask field again, with the
    // pointer still on it: the card does not wait for the panel to close.
    void aCardTheBrainLetsGoLeavesThePanel()
    {
        QFETCH(QList<ActionCardSpec>, shown);
        QFETCH(QList<ActionCardSpec>, then);
        QFETCH(int, leavesAfterMs);

        dashboard->present();
        wire();
        hoverOpen();
        moveTo(QPoint(640, 120)); // on the panel, and it stays there
        // Applying the list three times, 700 ms apart, imitates the polling, so the card is an
        // established one when the list changes.
        for (int poll = 0; poll < 3; ++poll) {
            dashboard->apply(shown);
            clock.advance(700ms);
        }
        QVERIFY(isOpen());
        // This local hides the card() helper for the rest of the method.
        QWidget* card = dashboard->cardOnShow();
        QVERIFY(card);
        // The controls give way while a card is up, so their return below is the sign that the
        // card has really gone.
        QVERIFY(!dashboard->view()->visibility().controls);
        const auto start = clock.now();
        const std::chrono::milliseconds leaves(leavesAfterMs);
        dashboard->apply(then);
        if (leaves > 0ms) {
            // The finished card in place of the pending one, for its time, as the brain goes on listing it.
            QVERIFY(dashboard->cardOnShow() && dashboard->cardOnShow() != card);
            QWidget* finished = dashboard->cardOnShow();
            // Polls while the next step still ends before the limit. For 4000 ms that makes five
            // steps, to 3500; for 7000 ms nine, to 6300, because a tenth would land on the limit
            // itself. Repeating the list must neither rebuild the finished card nor restart its
            // time.
            while (clock.now() - start + 700ms < leaves) {
                clock.advance(700ms);
                dashboard->apply(then);
                QCOMPARE(dashboard->cardOnShow(), finished);
            }
            // Covers what the 700 ms steps left over, less one millisecond: 499 ms for the 4000 ms
            // rows and 699 ms for the 7000 ms row.
            clock.advance(std::chrono::duration_cast<std::chrono::milliseconds>(start + leaves - clock.now()) - 1ms);
            QCOMPARE(dashboard->cardOnShow(), finished);
            clock.advance(1ms);
        }
        QCOMPARE(dashboard->cardOnShow(), nullptr);
        QVERIFY(!dashboard->gate()->decisionPending());
        QCOMPARE(dashboard->stage().tenant, std::nullopt);
        // The pointer is still on the panel, so losing the card must not close it.
        QVERIFY(isOpen());
        QVERIFY(dashboard->view()->visibility().controls);
        // And it stays gone while the brain goes on listing the same.
        for (int poll = 0; poll < 10; ++poll) {
            dashboard->apply(then);
            clock.advance(700ms);
        }
        QCOMPARE(dashboard->cardOnShow(), nullptr);
        QVERIFY(dashboard->view()->visibility().controls);
    }

    // A plan opens the panel and takes the stage; step events then change the ticks of that same
    // card. A failed mission stays for 7 s, like a failed receipt, and the panel closes with it.
    void missionsAndTheirReceipts()
    {
        dashboard->present();
        dashboard->agentPlan("Book the flight", {{"s1", "Find flights"}, {"s2", "Pay"}});
        QVERIFY(isOpen());
        auto* mission = qobject_cast<MissionCardView*>(dashboard->cardOnShow());
        QVERIFY(mission);
        dashboard->agentStepStart("s1");
        // Ticks are found by position, so "s1", the first step of the plan, is tick 0.
        QCOMPARE(mission->tickState(0), MissionCardView::TickState::running);
        dashboard->agentStepResult("s1", true);
        QCOMPARE(mission->tickState(0), MissionCardView::TickState::succeeded);

        // A receipt does not displace the mission.
        dashboard->apply({card("r", ActionCardState::done)});
        QCOMPARE(dashboard->cardOnShow(), mission);
        QCOMPARE(dashboard->stage().tenant, std::optional(NotchCardTenant::mission));

        dashboard->agentDone(false, "Payment declined");
        clock.advance(6999ms);
        QCOMPARE(dashboard->cardOnShow(), mission);
        clock.advance(1ms);
        // The receipt that came during the mission does not turn up once the stage is free.
        QCOMPARE(dashboard->cardOnShow(), nullptr);
        QVERIFY(!isOpen());
    }

    // The end of a mission starts a timer for its card. If the mission has already lost the stage,
    // that must not remove the decision now in its place; 10 s is longer than either receipt time.
    void aMissionReplacedByADecisionIsLeftAlone()
    {
        dashboard->present();
        dashboard->agentPlan("Book it", {{"s1", "Find"}});
        dashboard->apply({card("a", ActionCardState::proposed)});
        dashboard->agentDone(true, "Booked");
        clock.advance(10s);
        QVERIFY(dashboard->gate()->decisionPending());
        QVERIFY(qobject_cast<ActionCardView*>(dashboard->view()->decisionSlot()->content()));
    }

    // Notes are minor: they do not open the panel, and they fade 3 s after the last one.
    // Surrounding blanks are trimmed, and a note with nothing left counts as a request to clear.
    void activityNotes()
    {
        dashboard->present();
        dashboard->activity("Reading your mail");
        QCOMPARE(dashboard->stage().tenant, std::nullopt); // dropped while closed

        hoverOpen();
        dashboard->activity("  Reading your mail \n");
        auto* lite = qobject_cast<LiteCardView*>(dashboard->cardOnShow());
        QVERIFY(lite);
        QCOMPARE(lite->text(), "Reading your mail");
        clock.advance(2s);
        dashboard->activity("Drafting a reply");
        QCOMPARE(dashboard->cardOnShow(), lite); // updated in place
        QCOMPARE(lite->text(), "Drafting a reply");
        // This is 4 s after the first note but 2 s after the second, so the card would be gone
        // already had the update not restarted the fade.
        clock.advance(2s);
        QCOMPARE(dashboard->cardOnShow(), lite); // the fade restarted
        clock.advance(1s);
        QCOMPARE(dashboard->cardOnShow(), nullptr);

        dashboard->activity("Again");
        QVERIFY(dashboard->cardOnShow());
        dashboard->activity(" \n ");
        QCOMPARE(dashboard->cardOnShow(), nullptr); // blanks clear it at once
        QCOMPARE(dashboard->stage().tenant, std::nullopt);
    }

    // Only the https address brings up a connect card; the http one is dropped without touching
    // the stage. The connect card then takes the place even of a waiting decision.
    void connectionRequests()
    {
        dashboard->present();
        dashboard->askConnect("Gmail", "http://example.com/approve");
        QCOMPARE(dashboard->stage().tenant, std::nullopt);

        dashboard->apply({card("a", ActionCardState::proposed)});
        dashboard->askConnect("Gmail", "https://example.com/approve");
        QCOMPARE(dashboard->stage().tenant, std::optional(NotchCardTenant::connect));
        QVERIFY(!dashboard->feed().proposal()); // the decision it displaced is retired
        QVERIFY(!dashboard->gate()->decisionPending());
        auto* connect = qobject_cast<ConnectCardView*>(dashboard->cardOnShow());
        QVERIFY(connect);
        QVERIFY(isOpen());
        connect->onDismiss();
        QCOMPARE(dashboard->cardOnShow(), nullptr);
        // No clock step is needed: with the card dismissed and the pointer elsewhere, the panel
        // closes at once.
        QVERIFY(!isOpen());
    }

    // Both inputs are tidied before they reach the view. Captions are cut to 240 characters, and
    // levels are kept between 0 and 1.
    void captionsAndLevels()
    {
        dashboard->present();
        hoverOpen();
        dashboard->caption("Open my mai");
        QCOMPARE(dashboard->view()->caption(), "Open my mai");
        // Trimmed and without regard to case, this is just the start of the caption on show, so
        // the longer text stays and the line does not flicker backwards.
        dashboard->caption("open ");
        QCOMPARE(dashboard->view()->caption(), "Open my mai");
        dashboard->caption(QString(300, 'x'));
        QCOMPARE(dashboard->view()->caption().size(), 240);

        dashboard->level(1.5);
        QCOMPARE(dashboard->view()->micTarget(), 1.0);
        dashboard->level(-0.2);
        QCOMPARE(dashboard->view()->micTarget(), 0.0);
    }

    // Dismissing without a screen name only hides the window. The pending decision outlives it and
    // is there again on the next present.
    void dismissKeepsEverything()
    {
        dashboard->present();
        dashboard->apply({card("a", ActionCardState::proposed)});
        dashboard->dismiss();
        QVERIFY(!dashboard->window()->isVisible());
        dashboard->present();
        QVERIFY(dashboard->window()->isVisible());
        QVERIFY(dashboard->gate()->decisionPending());
    }

    // With a panel in place these calls reach the view directly. A name set before there is one is
    // lost, as presentingNeedsADisplay shows.
    void nameDockAndObservation()
    {
        dashboard->present();
        dashboard->setAssistantName("Nova");
        QCOMPARE(dashboard->view()->assistantName(), "Nova");
        dashboard->setDocked(true);
        QVERIFY(dashboard->view()->isDocked());
        dashboard->setObserving(true);
        QVERIFY(dashboard->view()->isObserving());
    }

    // After invalidate the controller object still exists and may be called. Pointer moves, clock
    // steps, cards and states must then pass without a view to act on.
    void teardown()
    {
        dashboard->present();
        QPointer<NotchDashboardWindow> window = dashboard->window();
        dashboard->invalidate();
        // Checked without running the event loop, so the window has to be gone by the time
        // invalidate returns.
        QVERIFY(window.isNull());
        QCOMPARE(dashboard->view(), nullptr);
        moveTo(overTheBand); // nothing listens any more
        clock.advance(1s);
        dashboard->apply({card("a", ActionCardState::proposed)});
        dashboard->set(HUD::State::listening);
    }

    // The present overload with a screen name returns whether it took the screen. A refusal comes
    // before any window is built, so the caller can show that screen some other way.
    void onlySettingsCanBeHosted()
    {
        QVERIFY(dashboard->canHost("settings"));
        QVERIFY(!dashboard->canHost("agent"));
        QVERIFY(dashboard->drawsOwnClose());
        QVERIFY(!dashboard->present("connections", QUrl("http://127.0.0.1:8765"), {}, {}));
        QCOMPARE(dashboard->window(), nullptr); // nothing was built for it
        QVERIFY(!dashboard->isHosting("settings"));
    }

    // Without a display to put the panel on nothing can be shown, and hosting says so.
    void hostingNeedsADisplay()
    {
        screens.displays.clear();
        screens.mainIndex.reset();
        QVERIFY(!dashboard->present("settings", QUrl("http://127.0.0.1:8765"), {}, {}));
        QVERIFY(!dashboard->isHosting("settings"));
        screens.displays = {FakeScreens::plain(desktop)};
        screens.mainIndex = 0;
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after it
// for the test to link.
QTEST_MAIN(NotchDashboardControllerTests)
#include "NotchDashboardControllerTests.moc"
