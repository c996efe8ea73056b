// SPDX-License-Identifier: Apache-2.0

#include "HUD/SteppedAnimations.h"
#include "ZorvikHUD/cards/LiteCardView.h"
#include "ZorvikHUD/cards/MissionCardView.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/HUDWave.h"
#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/native/CardSlotView.h"
#include "ZorvikHUD/native/NativeHUDView.h"
#include "ZorvikHUD/native/SlimRowView.h"
#include "ZorvikKit/ManualClock.h"

#include <QGraphicsOpacityEffect>
#include <QTest>

using namespace std::chrono_literals;
using Stage = NativeHUDView::Stage;

// Drives a NativeHUDView through hover, cards, hosted pages and states without waiting on real
// time. Each test gets a fresh view from init; clock->advance moves its delays and meter frames,
// while animations->advance moves the fades and slides. Stage and target size change at once and
// the drawn geometry follows as animations run, so many tests check a value before and after a
// step. Static layout functions are checked on plain numbers. The two metatype declarations let
// the enums serve as data-table columns.
Q_DECLARE_METATYPE(NativeHUDView::Stage)
Q_DECLARE_METATYPE(HUD::State)

class NativeHUDViewTests : public QObject {
    Q_OBJECT

    std::unique_ptr<SteppedAnimations> animations;
    std::unique_ptr<ManualClock> clock;
    // Built on *clock, so it has to be destroyed before it. Declaring it after the clock gives
    // that order even without cleanup, since members are destroyed in reverse.
    std::unique_ptr<NativeHUDView> view;
    // Sizes the view has passed to onStageSize, oldest first; the tests look at the last one.
    QList<QSizeF> reported;

    // Reads how opaque a child is from its opacity effect. A child without one counts as 1 when
    // visible and 0 when not, so a result of 1.0 does not prove that an effect exists.
    double opacity(QWidget* child) const
    {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(child->graphicsEffect());
        return effect ? effect->opacity() : (child->isVisible() ? 1 : 0);
    }

private Q_SLOTS:
    void init()
    {
        animations = std::make_unique<SteppedAnimations>();
        clock = std::make_unique<ManualClock>();
        view = std::make_unique<NativeHUDView>(*clock);
        // The odd width makes centring visible: a 440-point bar starts at (501 - 440) / 2 = 30.5.
        view->resize(501, 620);
        reported.clear();
        // Set after the resize and before show, so reports caused by construction or by this
        // resize never reach the list.
        view->onStageSize = [this](QSizeF size) { reported.append(size); };
        view->show();
    }

    void cleanup()
    {
        // Reverse order of init: the view goes while the clock it was given and the stepped
        // animations still exist.
        view.reset();
        clock.reset();
        animations.reset();
    }

    // The rows fix the precedence: a page beats a card, a card beats hover, and with none of them
    // the stage is the bar.
    void stages_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("hover");
        QTest::addColumn<Stage>("stage");
        QTest::newRow("nothing") << false << false << false << Stage::bar;
        QTest::newRow("hovered") << false << false << true << Stage::slim;
        QTest::newRow("a card") << false << true << false << Stage::cards;
        QTest::newRow("a card, hovered") << false << true << true << Stage::cards;
        QTest::newRow("a page and a card") << true << true << true << Stage::screen;
    }

    void stages()
    {
        QFETCH(bool, page);
        QFETCH(bool, card);
        QFETCH(bool, hover);
        QFETCH(Stage, stage);
        QCOMPARE(NativeHUDView::desiredStage(page, card, hover), stage);
    }

    void stageSizesAndCorners()
    {
        const NativeHUDView::Layout layout;
        // The last two arguments are the card height and the page height. The bar ignores both;
        // slim is 81 = dock 37 + control row 44; cards adds 100 and screen adds 300, leaving the
        // card height out.
        QCOMPARE(NativeHUDView::stageSize(Stage::bar, 501, layout, 100, 300), QSizeF(440, 37));
        QCOMPARE(NativeHUDView::stageSize(Stage::slim, 501, layout, 100, 300), QSizeF(501, 81));
        QCOMPARE(NativeHUDView::stageSize(Stage::cards, 501, layout, 100, 300), QSizeF(501, 181));
        QCOMPARE(NativeHUDView::stageSize(Stage::screen, 501, layout, 100, 300), QSizeF(501, 381));
        // The radius is 15 for the bar and 35 for slim, capped at half the height: 37 / 2 = 18.5
        // leaves 15, while 26 / 2 cuts it to 13.
        QCOMPARE(NativeHUDView::cornerRadius(Stage::bar, 37), 15.0);
        QCOMPARE(NativeHUDView::cornerRadius(Stage::bar, 26), 13.0); // a dock row under 30 points
        QCOMPARE(NativeHUDView::cornerRadius(Stage::slim, 81), 35.0);
        QCOMPARE(NativeHUDView::cornerRadius(Stage::slim, 60), 30.0); // any stage under 70 points
        const QPainterPath bar = NativeHUDView::stagePath(501, QSizeF(440, 37), 15);
        QCOMPARE(bar.boundingRect(), QRectF(30.5, 0, 440, 37));
        // Both probes sit half a point inside the bar's bounding box, close enough to a corner for
        // a 15-point arc to leave them out.
        QVERIFY(bar.contains(QPointF(31, 0.5))); // square top corners
        QVERIFY(!bar.contains(QPointF(31, 36.5))); // rounded bottom ones
    }

    void dockRow()
    {
        // Different heights show that each bar takes its own entry and is centred in the 37-point
        // dock: 5 gives y = 16, 21 gives y = 8.
        const std::array<double, 7> heights = {5, 6, 7, 8, 9, 10, 21};
        const NativeHUDView::Layout layout; // notch 200, dock 37, bar 440
        const auto row = NativeHUDView::dockRow(501, layout, 40.2, 30, heights);
        const double x0 = 30.5;
        QCOMPARE(row.dot, QRectF(x0 + 16, 14, 9, 9));
        // The label starts 8 points after the dot (16 + 9 + 8 = 33). Its width is the text's 40.2
        // rounded up to 41, plus 2.
        QCOMPARE(row.stateLabel, QRectF(x0 + 33, 10, 43, 17));
        QCOMPARE(row.heardLabel, QRectF(x0 + 33 + 43 + 8, 10, 24, 17)); // (440 - 200) / 2 - 96 = 24 at most
        QCOMPARE(row.pinGlyph.left(), row.heardLabel.right() + 8);
        // Bars are 6.5 points apart, so the seventh starts 39 after the first and ends 16 short of
        // the right edge, matching the dot's inset on the left.
        QCOMPARE(row.bars[0], QRectF(x0 + 440 - 58, 16, 3, 5));
        QCOMPARE(row.bars[6], QRectF(x0 + 440 - 58 + 39, 8, 3, 21));
        QCOMPARE(row.observeEye, QRectF(x0 + 440 - 58 - 21, 14, 13, 9));
        // The tip's area surrounds the eye with 4 points on each side and 6 above and below.
        QCOMPARE(row.eyeTip, QRectF(x0 + 440 - 58 - 25, 8, 21, 21));

        NativeHUDView::Layout narrow;
        // Leaves no room for heard text: (392 - 200) / 2 - 96 = 0, however long the text is.
        narrow.barW = 392;
        QCOMPARE(NativeHUDView::dockRow(501, narrow, 40, 300, heights).heardLabel.width(), 0.0);
        // Empty text still gets the 2 points of padding.
        QCOMPARE(NativeHUDView::dockRow(501, layout, 40, 0, heights).heardLabel.width(), 2.0);
    }

    void clicksInTheDockRowTalk()
    {
        int taps = 0;
        view->onTap = [&] { ++taps; };
        // The dock row's lower limit is inclusive: y = 37 still counts as a tap, y = 38 does not.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(250, 37));
        QCOMPARE(taps, 1);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(250, 38));
        QCOMPARE(taps, 1);
    }

    void hoverGrowsAndShrinks()
    {
        QCOMPARE(view->stage(), Stage::bar);
        view->setHovering(true);
        QCOMPARE(view->stage(), Stage::slim);
        // The final size is reported as soon as the stage changes, before any animation step.
        QCOMPARE(reported.last(), QSizeF(501, 81));
        QVERIFY(view->childShown(view->controlRow()));
        // A child shown again slides down 7 points while it fades in.
        QCOMPARE(view->controlRow()->y(), 37 - 7);
        QCOMPARE(opacity(view->controlRow()), 0.0);
        animations->advance(400);
        QCOMPARE(view->controlRow()->y(), 37);
        QCOMPARE(opacity(view->controlRow()), 1.0);
        QCOMPARE(view->shapeSize(), QSizeF(501, 81));
        QCOMPARE(view->shadowOpacityTarget(), 0.6);

        view->setHovering(false);
        // Closing waits 300 ms after the pointer leaves: at 299 the panel is still open, and one
        // more millisecond closes it.
        clock->advance(299ms);
        QCOMPARE(view->stage(), Stage::slim);
        clock->advance(1ms);
        QCOMPARE(view->stage(), Stage::bar);
        QCOMPARE(reported.last(), QSizeF(440, 37));
        animations->advance(400);
        // The row is hidden only once its fade-out has run, hence the animation step before this
        // check.
        QVERIFY(view->controlRow()->isHidden());
        QCOMPARE(view->shapeSize(), QSizeF(440, 37));
    }

    void aQuickReturnKeepsThePanelOpen()
    {
        view->setHovering(true);
        view->setHovering(false);
        clock->advance(200ms);
        view->setHovering(true);
        // Runs well past the 300 ms at which the first leave would have closed the panel; a close
        // still pending from it would show here.
        clock->advance(1s);
        QCOMPARE(view->stage(), Stage::slim);
    }

    // Wanted again before its fade-out ends, a child is not hidden.
    void aFadeInterruptedKeepsTheChild()
    {
        view->setHovering(true);
        animations->advance(400);
        view->setHovering(false);
        clock->advance(300ms);
        // Stops partway through the fade-out. The later 400 runs past the point where that fade
        // would have ended, so a leftover hide would be caught.
        animations->advance(80);
        view->setHovering(true);
        animations->advance(400);
        QVERIFY(view->controlRow()->isVisible());
        QCOMPARE(opacity(view->controlRow()), 1.0);
    }

    // An unchanged stage reshapes (a card slot that grows) but leaves the children alone.
    void cardsStage()
    {
        view->showLite(QStringLiteral("Reading mail"));
        QCOMPARE(view->stage(), Stage::cards);
        QVERIFY(view->isDriving());
        const double liteHeight = view->cards()->desiredHeight();
        QCOMPARE(reported.last(), QSizeF(501, 81 + liteHeight));
        QVERIFY(view->childShown(view->cards()));
        QVERIFY(view->childShown(view->controlRow()));
        animations->advance(400);
        // Child geometry is in whole points, so the fractional slot height is truncated here,
        // while the reported size above keeps the fraction.
        QCOMPARE(view->cards()->geometry(), QRect(0, 37, 501, int(liteHeight)));
        QCOMPARE(view->controlRow()->y(), 37 + int(liteHeight));

        view->showMission(QStringLiteral("Plan"), {{"a", "A"}}); // replaces the lite card
        QCOMPARE(view->stage(), Stage::cards);
        // shapeTarget already holds the new size before the animations move; 102 is the slot's
        // height for this one-step mission.
        QCOMPARE(view->shapeTarget(), QSizeF(501, 81 + 102));
        animations->advance(400);
        QCOMPARE(view->controlRow()->geometry(), QRect(0, 37 + 102, 501, 44));
        // A card joining the mission grows the slot in the same stage: the control row moves down below it.
        ActionCardSpec spec;
        spec.id = QStringLiteral("c1");
        spec.title = QStringLiteral("Send the draft");
        spec.pill = spec.title;
        view->showAction(spec);
        const double both = view->cards()->desiredHeight();
        QVERIFY(both > 102);
        QCOMPARE(view->shapeTarget(), QSizeF(501, 81 + both));
        animations->advance(400);
        QCOMPARE(view->cards()->geometry(), QRect(0, 37, 501, int(both)));
        QCOMPARE(view->controlRow()->geometry(), QRect(0, 37 + int(both), 501, 44));
        QCOMPARE(opacity(view->controlRow()), 1.0);
        // Sending the same id again with the cleared state removes the card. The mission remains,
        // so the stage stays at cards and the slot shrinks back to 102.
        view->showAction([&] {
            ActionCardSpec cleared = spec;
            cleared.state = ActionCardState::cleared;
            return cleared;
        }());
        animations->advance(400);
        QCOMPARE(view->controlRow()->geometry(), QRect(0, 37 + 102, 501, 44));
        view->stepStart(QStringLiteral("a"));
        QCOMPARE(view->cards()->mission()->nowText(), QStringLiteral("Step 1/1 — A"));
        view->missionDone(true, QString());
        // With the finished mission gone by now and no hover, nothing holds the panel open.
        clock->advance(4s);
        QCOMPARE(view->stage(), Stage::bar);
    }

    // A hosted page takes the screen stage even with a card; the card slot is hidden.
    void screenStage()
    {
        view->showLite(QStringLiteral("busy"));
        auto* page = new QWidget;
        view->showScreen(page, 300);
        QCOMPARE(view->stage(), Stage::screen);
        QCOMPARE(reported.last(), QSizeF(501, 81 + 300));
        animations->advance(400);
        QVERIFY(view->cards()->isHidden());
        // The page starts right below the dock and control row (37 + 44 = 81), with no space kept
        // for the hidden cards.
        QCOMPARE(view->screenSlot()->geometry(), QRect(0, 81, 501, 300));
        view->setScreenHeight(240);
        QCOMPARE(view->screenSlot()->height(), 240);
        view->dismissScreen();
        // The lite card outlived the hosted page, so the view returns to cards and not to the bar.
        QCOMPARE(view->stage(), Stage::cards);
        view->setScreenHeight(500); // nothing hosted: nothing changes
        QCOMPARE(view->screenSlot()->desiredHeight(), 0.0);
    }

    void stateDisplay_data()
    {
        QTest::addColumn<HUD::State>("state");
        QTest::addColumn<QString>("word");
        QTest::newRow("idle") << HUD::State::idle << "Ready";
        QTest::newRow("listening") << HUD::State::listening << "Listening";
        QTest::newRow("thinking") << HUD::State::thinking << "Zorviking";
        QTest::newRow("speaking") << HUD::State::speaking << "Speaking";
        QTest::newRow("acting") << HUD::State::acting << "Zorviking";
        QTest::newRow("error") << HUD::State::error << "Hit a snag";
    }

    void stateDisplay()
    {
        QFETCH(HUD::State, state);
        QFETCH(QString, word);
        view->apply(state);
        QCOMPARE(view->stateText(), word);
        QCOMPARE(view->accent(), HUDStateStyle::accent(state));
        // Of these states, only listening pulses.
        QCOMPARE(view->isPulsing(), state == HUD::State::listening);
    }

    void listeningPulse()
    {
        view->apply(HUD::State::listening);
        QVERIFY(view->isPulsing());
        // Applying the same state again must neither stop nor toggle the pulse.
        view->apply(HUD::State::listening);
        QVERIFY(view->isPulsing());
        view->apply(HUD::State::speaking);
        QVERIFY(!view->isPulsing());
    }

    // The meter runs on for a while after a change, for as long as the assistant thinks, and stops at rest.
    void meterSettles()
    {
        view->apply(HUD::State::idle);
        QVERIFY(view->isDriving());
        // A change to a resting state keeps the meter running for 1200 ms; it then stops with each
        // bar at its rest height of 5.
        clock->advance(1199ms);
        QVERIFY(view->isDriving());
        clock->advance(1ms);
        QVERIFY(!view->isDriving());
        QCOMPARE(view->barHeights(), (std::array<double, 7> {5, 5, 5, 5, 5, 5, 5}));

        view->apply(HUD::State::thinking);
        // Far beyond the 1200 ms settling time, so only the thinking state itself can be keeping
        // the meter alive.
        clock->advance(30s);
        QVERIFY(view->isDriving());
        view->apply(HUD::State::speaking);
        clock->advance(10s);
        QVERIFY(!view->isDriving());
    }

    void meterRunsWhileHoveredOrHoldingCards()
    {
        view->apply(HUD::State::speaking);
        view->setHovering(true);
        // The settling time has long passed, so it is the hover that keeps the meter running.
        clock->advance(20s);
        QVERIFY(view->isDriving());
        view->setHovering(false);
        clock->advance(300ms); // the end of the hover lets it settle at once (no check pending)
        QVERIFY(!view->isDriving());
    }

    void startDrivingTwiceKeepsOneMeter()
    {
        view->startDriving();
        clock->advance(100ms); // frames at 17, 34, … 85 ms
        view->startDriving(); // no second meter, and the wave's time runs on
        clock->advance(17ms); // the frame at 102 ms
        // Six frames of 17 ms make 0.102 s. Had the second start reset the wave's time, the
        // heights would belong to a different moment.
        const auto expected = HUDWave::heights(HUD::State::idle, 0.102, 0);
        for (std::size_t i = 0; i < expected.size(); ++i)
            QVERIFY(std::abs(view->barHeights()[i] - expected[i]) < 1e-9);
        QVERIFY(view->isDriving());
        view->stopDriving();
        QVERIFY(!view->isDriving());
    }

    void micLevels()
    {
        view->apply(HUD::State::listening);
        // Targets outside 0 to 1 are clamped: -0.5 leaves the eased level at 0, and 3.0 lets it
        // approach 1 without passing it.
        view->micTarget = -0.5;
        clock->advance(500ms);
        QCOMPARE(view->easedMic(), 0.0);
        view->micTarget = 3.0;
        clock->advance(500ms);
        QVERIFY(view->easedMic() > 0.99 && view->easedMic() <= 1.0);
        const auto heights = view->barHeights();
        // A loud level must lift at least one bar above three times the rest height of 5.
        QVERIFY(*std::max_element(heights.begin(), heights.end()) > 15);
    }

    void idleClearsTheActivityLine()
    {
        view->showLite(QStringLiteral("busy"));
        QVERIFY(view->cards()->lite());
        view->apply(HUD::State::idle);
        QVERIFY(!view->cards()->lite());
    }

    void forwarding()
    {
        view->setDocked(true);
        QVERIFY(view->isDocked());
        view->setAssistantName(QStringLiteral("Ada"));
        QCOMPARE(view->controlRow()->wordmarkText(), QStringLiteral("Ada"));
        view->setCaption(QStringLiteral("what's the weather"));
        QCOMPARE(view->caption(), QStringLiteral("what's the weather"));
        view->setObserving(true);
        QVERIFY(view->isObserving());
        QStringList opened;
        view->onOpen = [&](const QString& control) { opened.append(control); };
        // Calls the row's own callback directly; the view passes it on to the onOpen set just
        // above, after the row was built.
        view->controlRow()->onOpen(QStringLiteral("open_settings"));
        QCOMPARE(opened, QStringList {"open_settings"});
        NativeHUDView::Layout layout;
        layout.dockH = 32;
        layout.barW = 520;
        view->setLayout(layout);
        // A new layout takes effect without an animation step, and the bar's width is not limited
        // to the view's 501 points.
        QCOMPARE(reported.last(), QSizeF(520, 32));
        QCOMPARE(view->shapeSize(), QSizeF(520, 32));
    }
};

QTEST_MAIN(NativeHUDViewTests)
#include "NativeHUDViewTests.moc"
