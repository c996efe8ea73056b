// SPDX-License-Identifier: Apache-2.0

#include "HUD/OpenedUrls.h"
#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/cards/ConnectCardView.h"
#include "ZorvikHUD/cards/LiteCardView.h"
#include "ZorvikHUD/cards/MissionCardView.h"
#include "ZorvikHUD/cards/PrimaryPillView.h"
#include "ZorvikHUD/native/CardSlotView.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/ManualClock.h"

#include <QTest>

using namespace std::chrono_literals;

// Drives a CardSlotView by hand and checks which card it holds, how tall it asks to be and when
// cards leave. Cards go in through the show calls; the outcome is read back through mission(),
// action(), lite() and connect(), which test false when there is no such card, and through
// desiredHeight(). Time moves only when a test advances the ManualClock, so hold times can be
// checked to the millisecond without waiting. Each test gets a fresh clock and slot, and the
// slot's height callback feeds a shared counter. The declared metatype lets whole card lists
// travel through the data tables.
Q_DECLARE_METATYPE(QList<ActionCardSpec>)

namespace {

// Title and pill are built from the id, "c1" giving "Title c1" and "Pill c1", so cards with
// different ids also differ in their text.
ActionCardSpec card(const QString& id, ActionCardState state)
{
    ActionCardSpec spec;
    spec.id = id;
    spec.title = QStringLiteral("Title ") + id;
    spec.pill = QStringLiteral("Pill ") + id;
    spec.state = state;
    return spec;
}

} // namespace

class CardSlotTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualClock> clock;
    // Declared after the clock, so that member destruction, which runs in reverse order, also
    // takes the slot down first.
    std::unique_ptr<CardSlotView> slot;
    // Raised by the slot's height callback and zeroed in init(), so a test reads the changes since
    // its own start.
    int heightChanges = 0;

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<ManualClock>();
        slot = std::make_unique<CardSlotView>(*clock);
        // 501 wide leaves 477 for a full-width card, 12 being kept free on each side.
        slot->resize(501, 400);
        heightChanges = 0;
        slot->onHeightChange = [this] { ++heightChanges; };
        slot->show();
    }

    void cleanup()
    {
        // The slot was built on *clock, so it goes first and the clock outlives it.
        slot.reset();
        clock.reset();
    }

    void heights()
    {
        // No cards take no height at all, not even margins. One card takes 4 + 86 + 12 = 102, and
        // two take 4 + 86 + 8 + 36 + 12 = 146, the 8 being the gap between them.
        QCOMPARE(CardSlotView::heightFor({}), 0.0);
        QCOMPARE(CardSlotView::heightFor({86}), 102.0);
        QCOMPARE(CardSlotView::heightFor({86, 36}), 146.0);
        // The first card starts at the margins, 12 and 4. The second is centred at its own width,
        // (501 - 200) / 2 = 150.5, and starts below the first and the gap, 4 + 86 + 8 = 98.
        const QList<QRectF> frames = CardSlotView::frames(501, {{86, false, 477}, {34, true, 200}});
        QCOMPARE(frames, (QList<QRectF> {QRectF(12, 4, 477, 86), QRectF(150.5, 98, 200, 34)}));
    }

    void missionAndAction()
    {
        QCOMPARE(slot->desiredHeight(), 0.0);
        slot->showMission(QStringLiteral("Do it"), {{"a", "A"}});
        QVERIFY(slot->mission());
        QCOMPARE(slot->desiredHeight(), 102.0);
        QCOMPARE(slot->mission()->geometry(), QRect(12, 4, 477, 86));
        // A finished action card is 36 tall and narrower than the mission above it; both stay up
        // together.
        slot->showAction(card("c1", ActionCardState::done));
        QCOMPARE(slot->desiredHeight(), 4 + 86 + 8 + 36 + 12.0);
        QVERIFY(slot->action()->fitsContent());
        QVERIFY(slot->action()->width() < 477);
        // One change for each card shown is the least expected; the exact number is left open.
        QVERIFY(heightChanges >= 2);
        // A lite line during a mission is dropped.
        slot->showLite(QStringLiteral("busy"));
        QVERIFY(!slot->lite());
    }

    void liteLines()
    {
        slot->showLite(QStringLiteral("  Reading mail  "));
        QVERIFY(slot->lite());
        QCOMPARE(slot->lite()->text(), QStringLiteral("Reading mail"));
        clock->advance(2s);
        slot->showLite(QStringLiteral("Replying"));
        // 4.9 s have passed since the first line but only 2.9 s since the second. The text is
        // still there, so a new line starts its own 3 s instead of inheriting what was left of the
        // old one.
        clock->advance(2900ms);
        QVERIFY(slot->lite());
        QCOMPARE(slot->lite()->text(), QStringLiteral("Replying"));
        clock->advance(100ms);
        QVERIFY(!slot->lite());
        slot->showLite(QStringLiteral("Again"));
        // A line that is blank after trimming takes the shown one down rather than being ignored.
        slot->showLite(QStringLiteral("   "));
        QVERIFY(!slot->lite());
        QCOMPARE(slot->desiredHeight(), 0.0);
    }

    void liteAfterMissionRetires()
    {
        slot->showMission(QStringLiteral("x"), {});
        // A finished mission stays up for 4 s and still counts as a mission, so lite lines are
        // dropped until it has gone.
        slot->missionDone(true, QString());
        slot->showLite(QStringLiteral("dropped"));
        QVERIFY(!slot->lite());
        clock->advance(4s);
        QVERIFY(!slot->mission());
        slot->showLite(QStringLiteral("shown"));
        QVERIFY(slot->lite());
    }

    void actionCardRetirement_data()
    {
        // The state travels as a plain int, which needs no metatype of its own; the test casts it
        // back.
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("heldMs");
        QTest::newRow("done") << int(ActionCardState::done) << 4000;
        QTest::newRow("failed") << int(ActionCardState::failed) << 7000;
        QTest::newRow("unconfirmed") << int(ActionCardState::unconfirmed) << 7000;
    }

    void actionCardRetirement()
    {
        QFETCH(int, state);
        QFETCH(int, heldMs);
        slot->showAction(card("c1", ActionCardState::Value(state)));
        // Stopping 1 ms short and then taking that last step pins the hold from both sides: a done
        // card is there at 3999 ms and gone at 4000 ms.
        clock->advance(std::chrono::milliseconds(heldMs - 1));
        QVERIFY(slot->action());
        clock->advance(1ms);
        QVERIFY(!slot->action());
        QCOMPARE(slot->desiredHeight(), 0.0);
    }

    void resendingUpdatesInPlace()
    {
        slot->showAction(card("c1", ActionCardState::done));
        ActionCardView* first = slot->action();
        // 3 s into the 4 s hold of a done card, so its retirement is still pending when the update
        // arrives.
        clock->advance(3s);
        slot->showAction(card("c1", ActionCardState::pending)); // cancels the retirement
        // The same id keeps the same view object, and only its content and form change. A
        // different id, as with c2 below, gets a new view.
        QCOMPARE(slot->action(), first);
        QCOMPARE(first->form(), ActionCardView::Form::expanded);
        // Well past the end of the old hold: had the earlier timer survived the update, the card
        // would be gone by now.
        clock->advance(10s);
        QCOMPARE(slot->action(), first);
        slot->showAction(card("c2", ActionCardState::pending));
        QVERIFY(slot->action() != first);
        QCOMPARE(slot->action()->spec().id, QStringLiteral("c2"));
    }

    void clearedCards()
    {
        slot->showAction(card("c1", ActionCardState::pending));
        // Clearing goes by id, so a cleared card that is not the one on show leaves the shown card
        // alone.
        slot->showAction(card("c9", ActionCardState::cleared));
        QVERIFY(slot->action());
        slot->showAction(card("c1", ActionCardState::cleared));
        QVERIFY(!slot->action());
        slot->showAction(card("c1", ActionCardState::cleared)); // nothing shown: nothing happens
        QVERIFY(!slot->action());
    }

    void cardListsSettleTheActionCard_data()
    {
        QTest::addColumn<QList<ActionCardSpec>>("shown");
        QTest::addColumn<QList<ActionCardSpec>>("then");
        QTest::addColumn<int>("leavesAfterMs"); // while the brain lists `then` every 0.7 s

        // A long list shows whether the slot settles on one card before building a view or works
        // through all of them.
        QList<ActionCardSpec> thousand;
        for (int i = 0; i < 1000; ++i)
            thousand.append(card(QStringLiteral("n%1").arg(i), ActionCardState::pending));
        const QList<ActionCardSpec> pending {card("c1", ActionCardState::pending)};

        QTest::newRow("no longer listed") << pending << QList<ActionCardSpec> {} << 0;
        QTest::newRow("listed as cleared")
            << pending << QList<ActionCardSpec> {card("c1", ActionCardState::cleared)} << 0;
        QTest::newRow("done, and still listed")
            << pending << QList<ActionCardSpec> {card("c1", ActionCardState::done)} << 4000;
        QTest::newRow("a thousand, then none") << thousand << QList<ActionCardSpec> {} << 0;
    }

    // The brain's card lists, polled every 0.7 s: the card they leave shows once, in one view, and goes when
    // the brain lets it go or, finished, when it has had its time.
    void cardListsSettleTheActionCard()
    {
        QFETCH(QList<ActionCardSpec>, shown);
        QFETCH(QList<ActionCardSpec>, then);
        QFETCH(int, leavesAfterMs);

        slot->showCards(shown);
        // One change even for the list of a thousand, so the cards before the last never reach the
        // panel's height.
        QCOMPARE(heightChanges, 1);
        ActionCardView* view = slot->action();
        QVERIFY(view);
        // Of several pending cards the last listed one is shown, n999 in the long list.
        QCOMPARE(view->spec(), shown.last());
        // Repeating an unchanged list must neither rebuild the view nor report a height change.
        for (int poll = 0; poll < 5; ++poll) {
            clock->advance(700ms);
            slot->showCards(shown);
        }
        QCOMPARE(slot->action(), view);
        QCOMPARE(heightChanges, 1);

        const std::chrono::milliseconds leaves(leavesAfterMs);
        std::chrono::milliseconds listed {0};
        slot->showCards(then);
        // With 4000 ms this runs five times, up to 3500 ms, and the last 500 ms follow below. The
        // card then goes on time, so listing a done card again does not restart its hold. With 0
        // ms the loop is skipped and the card must be gone at once.
        while (listed + 700ms < leaves) {
            QVERIFY(slot->action());
            clock->advance(700ms);
            listed += 700ms;
            slot->showCards(then);
        }
        clock->advance(leaves - listed);
        QVERIFY(!slot->action());
        QCOMPARE(slot->desiredHeight(), 0.0);
        // Another 7 s of the same list: a done card that has had its time must not come back
        // merely because it is still listed.
        for (int poll = 0; poll < 10; ++poll) {
            clock->advance(700ms);
            slot->showCards(then);
        }
        QVERIFY(!slot->action());
    }

    // The slot's own action cards carry no decision and show the hint; a slot given a decision handler
    // gives it to new cards.
    void decisions()
    {
        slot->showAction(card("c1", ActionCardState::proposed));
        QVERIFY(slot->action()->showsHint());
        QList<std::pair<QString, bool>> decided;
        // Set after c1 was made, so the confirm button is looked for on c2, a new card.
        slot->onCardDecision = [&](const QString& id, bool confirm) { decided.append({id, confirm}); };
        slot->showAction(card("c2", ActionCardState::proposed));
        QVERIFY(slot->action()->confirmButton());
        QTest::mouseClick(slot->action()->confirmButton(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(decided, (QList<std::pair<QString, bool>> {{"c2", true}}));
    }

    void missionHoldTimers()
    {
        slot->showMission(QStringLiteral("first"), {});
        slot->missionDone(true, QString());
        clock->advance(2s);
        // The second mission arrives 2 s into the first one's hold. The first one's timer must not
        // take it down, which the 10 s below would reveal.
        slot->showMission(QStringLiteral("second"), {});
        MissionCardView* second = slot->mission();
        clock->advance(10s);
        QCOMPARE(slot->mission(), second);
        slot->missionDone(false, QString());
        // A failed mission is held for 7 s, against 4 s for one that succeeded.
        clock->advance(6999ms);
        QVERIFY(slot->mission());
        clock->advance(1ms);
        QVERIFY(!slot->mission());
    }

    void connectCards()
    {
        slot->showMission(QStringLiteral("m"), {});
        // An http address is refused and what was showing stays. An https one, below, replaces
        // both the mission and the action card.
        slot->showConnect(QStringLiteral("Gmail"), QStringLiteral("http://example.com"));
        QVERIFY(!slot->connect());
        QVERIFY(slot->mission());
        slot->showAction(card("c1", ActionCardState::pending));
        slot->showConnect(QStringLiteral("Gmail"), QStringLiteral("https://example.com/approve"));
        QVERIFY(slot->connect());
        QVERIFY(!slot->mission());
        QVERIFY(!slot->action());
        // A lite line replaces it.
        slot->showLite(QStringLiteral("line"));
        QVERIFY(!slot->connect());
    }

    void connectDismissesItself()
    {
        OpenedUrls opened; // the approval page must not reach a real browser
        slot->showConnect(QStringLiteral("Gmail"), QStringLiteral("https://example.com/approve"));
        ConnectCardView* shown = slot->connect();
        // Read after the card is shown, so that only the change caused by the click is counted.
        const int before = heightChanges;
        QTest::mouseClick(shown->approvalButton(), Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(heightChanges, before + 1);
        clock->advance(6s);
        QVERIFY(!slot->connect());
    }

    void groundFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("glass");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("1 and a blank") << "1 " << false;
        QTest::newRow("true") << "true" << false;
    }

    void groundFromTheEnvironment()
    {
        QFETCH(QString, value);
        QFETCH(bool, glass);
        // In place before the card is made and lifted again when the test returns. Only the exact
        // text "1" selects the glass ground; neither a trailing blank nor "true" does.
        Env::Override env {{"HALVO_LIQUID_GLASS", value}};
        slot->showAction(card("c1", ActionCardState::pending));
        QCOMPARE(slot->action()->glassPanel()->ground() == GlassPanelView::Ground::liquidGlass, glass);
    }
};

// The test class is declared in a .cpp file, so its moc output is included right after; without it
// the members declared by Q_OBJECT would have no definitions.
QTEST_MAIN(CardSlotTests)
#include "CardSlotTests.moc"
