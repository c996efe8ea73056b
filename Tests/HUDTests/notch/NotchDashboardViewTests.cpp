// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/CardView.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/HoverIconButton.h"
#include "ZorvikHUD/design/KeycapChipsView.h"
#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/notch/NotchAskField.h"
#include "ZorvikHUD/notch/NotchCardHolder.h"
#include "ZorvikHUD/notch/NotchDashboardView.h"
#include "ZorvikKit/ManualClock.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// Drives the notch dashboard through its public calls and through simulated clicks and keys, then
// checks its geometry, texts, keyboard handling and ownership of the widgets put into it. Each
// test starts from a new, shown and active view that is still collapsed, and setExpanded opens it
// where a test needs the panel. Callbacks set before each test write into lists and counters that
// the tests read back. The meter runs on a manual clock, so its time moves only when a test
// advances it, while window activation and the deletion of refused widgets are waited for in the
// real event loop.
Q_DECLARE_METATYPE(NotchBrainStatus)
Q_DECLARE_METATYPE(HUD::State)

namespace {

// The rectangles expected below are in the view's own coordinates, not this screen's: band and
// panel are both centred on x = 330 (200 + 260 / 2 and 30 + 600 / 2), while the screen's centre is
// at 640.
const NotchDisplayGeometry screen {QRectF(0, 0, 1280, 800), 0, std::nullopt, std::nullopt};

// A card whose measurements the test dictates. The fields stay public so that a test can change
// the height after the card has been placed and then ask the view to measure again.
class SizedCard : public CardView {
public:
    explicit SizedCard(double height, bool fits = false, double width = 200)
        : height(height)
        , fits(fits)
        , width(width)
    {
    }
    double desiredHeight() const override { return height; }
    bool fitsContent() const override { return fits; }
    // Never answers with more than it is offered: a 200 wide card stays 200 within 576 but becomes
    // 150 within 150.
    double desiredWidth(double maxWidth) const override { return std::min(width, maxWidth); }
    double height;
    bool fits;
    double width;
};

// The bars of a meter at rest, each at 5. Arrays are compared exactly, without tolerance, so a
// meter that has only come close to rest does not match.
std::array<double, HUDWave::barCount> resting()
{
    std::array<double, HUDWave::barCount> heights;
    heights.fill(5);
    return heights;
}

} // namespace

class NotchDashboardViewTests : public QObject {
    Q_OBJECT

    ManualClock clock;
    // Declared after the clock it is given, so it is also destroyed before it. The clock is not
    // set back between tests, so a test may rely on the time it advances but not on an absolute
    // time.
    std::unique_ptr<NotchDashboardView> view;
    QStringList opened;
    QStringList submitted;
    // Each report is kept in order, so a test can tell a single start and end of typing from
    // repeated ones.
    QList<bool> composing;
    int taps = 0;
    int released = 0;

    // Clicks into the field first, so that editing begins as it does for a user, then types and
    // presses the closing key. It does not empty the field, so text left by an earlier call has to
    // be cleared by the caller.
    void typeAndPress(const QString& text, Qt::Key key)
    {
        QTest::mouseClick(view->askField(), Qt::LeftButton);
        QTest::keyClicks(view->askField(), text);
        QTest::keyClick(view->askField(), key);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and, for those with a data table, before each
    // row, so nothing recorded in one shows up in the next.
    void init()
    {
        opened.clear();
        submitted.clear();
        composing.clear();
        taps = 0;
        released = 0;
        view = std::make_unique<NotchDashboardView>(screen, clock);
        view->onOpen = [this](const QString& control) { opened.append(control); };
        view->onSubmit = [this](const QString& text) { submitted.append(text); };
        view->onComposingChange = [this](bool on) { composing.append(on); };
        view->onTap = [this] { ++taps; };
        view->onReleaseKeyboard = [this] { ++released; };
        view->show();
        view->activateWindow();
        // Editing needs an active window. If activation fails, the check ends init and Qt Test
        // does not run the test body.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
    }

    // Runs after a failed test as well, so the old window is gone before the next init makes its
    // own.
    void cleanup() { view.reset(); }

    void collapsedBandAndOpenPanel()
    {
        QCOMPARE(view->interactiveRect(), QRectF(200, 0, 260, 32));
        QCOMPARE(view->shape().bottomRadius, 15.0);
        view->setExpanded(true, false);
        // The open height is the 32 of the band plus a body of 96.
        QCOMPARE(view->interactiveRect(), QRectF(30, 0, 600, 128));
        QVERIFY(view->visibility().controls && view->visibility().hints);
        QVERIFY(view->askField()->isVisible());
        QVERIFY(view->settingsButton()->isVisible());
        QVERIFY(!view->closeButton()->isVisible());
        // The second argument differs from the first call, yet the rectangle must be the collapsed
        // one as soon as the call returns, without the clock moving.
        view->setExpanded(false, true);
        QCOMPARE(view->interactiveRect(), QRectF(200, 0, 260, 32));
    }

    void captionsShowOnlyWhileOpen()
    {
        view->setCaption("open my mail");
        QCOMPARE(view->caption(), QString());
        view->setExpanded(true, false);
        // Hints on show prove that the caption set while closed was dropped and not saved up for
        // the opening.
        QVERIFY(view->visibility().hints);
        view->setCaption("open my mail");
        QVERIFY(view->visibility().caption);
        QVERIFY(!view->visibility().hints);
        view->setCaption("");
        QVERIFY(view->visibility().hints);
        view->setCaption("still here");
        view->setExpanded(false, false);
        QCOMPARE(view->caption(), QString()); // collapsing drops it
        view->setExpanded(true, false);
        QVERIFY(view->visibility().hints);
    }

    void aDecisionOutranksEverything()
    {
        view->setExpanded(true, false);
        // The view takes over the widgets it is handed. A QPointer turns null when its widget is
        // deleted, so the test can follow them without owning them.
        QPointer<QWidget> decision = new QWidget;
        view->setDecisionBody(decision);
        QVERIFY(view->decisionPending());
        // The decision gets a body of 350 under the band of 32, so 382 in all instead of the usual
        // 128.
        QCOMPARE(view->interactiveRect().height(), 32.0 + 350);
        QCOMPARE(view->decisionSlot()->content(), decision.data());
        QVERIFY(view->visibility().cardSlot);

        QPointer<QWidget> receipt = new QWidget;
        view->setReceiptBody(receipt);
        QPointer<SizedCard> card = new SizedCard(40);
        view->setCardBody(card);
        QCOMPARE(view->decisionSlot()->content(), decision.data());
        QVERIFY(!view->hasReceipt());
        QTRY_VERIFY(receipt.isNull() && card.isNull()); // refused, and nobody else holds them

        // Hosting a screen hides the decision without removing it.
        view->setHostedContent(620);
        // Each change of the hosted content is followed by a relayout before visibility is
        // checked; the test does not expect the first call alone to update it.
        view->relayout(false);
        QVERIFY(!view->visibility().cardSlot && view->visibility().screenSlot);
        QVERIFY(!view->decisionSlot()->isVisible());
        view->setHostedContent(std::nullopt);
        view->relayout(false);
        QVERIFY(view->decisionSlot()->isVisible());
        QCOMPARE(view->decisionSlot()->content(), decision.data());

        // Collapsing keeps a decision.
        view->setExpanded(false, false);
        view->setExpanded(true, false);
        QVERIFY(view->decisionPending());
        // A null body is what ends a decision. The view then deletes the widget, which need not
        // happen before the call returns, so the last check waits for it.
        view->setDecisionBody(nullptr);
        QVERIFY(!view->decisionPending());
        QCOMPARE(view->decisionSlot()->content(), nullptr);
        QTRY_VERIFY(decision.isNull());
    }

    void receiptsAndCards()
    {
        view->setExpanded(true, false);
        auto* receipt = new QWidget;
        view->setReceiptBody(receipt);
        QVERIFY(view->hasReceipt());
        // cardBody answers only for a card, so a receipt leaves it without a value although the
        // slot is taken.
        QCOMPARE(view->cardBody(), std::nullopt);
        QCOMPARE(view->interactiveRect().height(), 32.0 + 96);

        auto* mission = new SizedCard(86);
        view->setCardBody(mission);
        // The card's own 86 plus 24 around it make 110, and the panel grows to 142 with the band.
        QCOMPARE(view->cardBody(), std::optional<qreal>(110));
        QCOMPARE(view->cardOnShow(), mission);
        QCOMPARE(view->interactiveRect().height(), 32.0 + 110);
        // A decision or receipt is the slot's content itself, but a card is wrapped in a holder,
        // which is why the card is read through cardOnShow.
        QVERIFY(qobject_cast<NotchCardHolder*>(view->decisionSlot()->content()));

        // SizedCard announces no change of height, so the view has to be told to measure again.
        // 200.4 + 24 = 224.4 is rounded up to 225, so that the card is not cut short by a
        // fraction.
        mission->height = 200.4;
        view->remeasureCardBody();
        QCOMPARE(view->cardBody(), std::optional<qreal>(225));
        QCOMPARE(view->decisionSlot()->desiredHeight(), 225.0);

        // Collapsing drops a receipt or card view.
        view->setExpanded(false, false);
        QVERIFY(!view->hasReceipt());
        QCOMPARE(view->cardBody(), std::nullopt);
        QCOMPARE(view->decisionSlot()->content(), nullptr);

        view->setCardBody(nullptr); // nothing to clear: nothing happens
        QVERIFY(!view->hasReceipt());
    }

    void cardHolderCentresItsCard_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QRectF>("frame");

        // Centred both ways in a slot of 576 by 96: (576 - 200) / 2 = 188 from the left and (96 -
        // 34) / 2 = 31 from the top.
        QTest::newRow("narrow card") << 34.0 << true << QRectF(188, 31, 200, 34);
        // Without fitsContent the card's width of 200 is ignored and it spans the slot; only the
        // vertical centring remains.
        QTest::newRow("full width") << 34.0 << false << QRectF(0, 31, 576, 34);
        // The height of 500 is limited to the slot's 96 and the top stays at 0, where plain
        // centring would give (96 - 500) / 2 = -202.
        QTest::newRow("taller than the slot") << 500.0 << true << QRectF(188, 0, 200, 96);
    }

    void cardHolderCentresItsCard()
    {
        QFETCH(double, height);
        QFETCH(bool, fits);
        QFETCH(QRectF, frame);
        // cardFrame is static and works from sizes alone, so the rule is checked without placing a
        // card. The card's width is 200 in each row.
        QCOMPARE(NotchCardHolder::cardFrame(QSizeF(576, 96), height, fits, 200), frame);
    }

    void askingAQuestion()
    {
        view->setExpanded(true, false);
        typeAndPress("  ", Qt::Key_Return);
        QVERIFY(submitted.isEmpty()); // blanks are not a question: editing goes on
        QVERIFY(view->isEditingAsk());
        QCOMPARE(view->askField()->text(), "  ");

        view->askField()->clear();
        typeAndPress("what's on my calendar ", Qt::Key_Return);
        QCOMPARE(submitted, QStringList {"what's on my calendar"});
        QCOMPARE(view->askField()->text(), QString());
        // The refused blank Return did not end the typing and the second click did not start it
        // again, so two attempts leave just one true and one false.
        QCOMPARE(composing, (QList<bool> {true, false}));
        QVERIFY(!view->isEditingAsk());
        QCOMPARE(released, 1);
    }

    void escapeGivesTheKeyboardBack()
    {
        view->setExpanded(true, false);
        typeAndPress("never mind", Qt::Key_Escape);
        QVERIFY(submitted.isEmpty());
        QCOMPARE(view->askField()->text(), QString());
        QCOMPARE(composing, (QList<bool> {true, false}));
        QCOMPARE(released, 1);

        // With a hosted screen the keyboard stays with the panel.
        view->setHostedContent(620);
        // The count keeps the 1 from the first Escape, so this second one must not add to it.
        typeAndPress("x", Qt::Key_Escape);
        QCOMPARE(released, 1);
    }

    void collapsingEndsTyping()
    {
        view->setExpanded(true, false);
        QTest::mouseClick(view->askField(), Qt::LeftButton);
        QTest::keyClicks(view->askField(), "half a thought");
        QVERIFY(view->isComposing());
        // Text that was never sent is thrown away by the collapse, unlike a question put back with
        // keepQuestion.
        view->setExpanded(false, false);
        QVERIFY(!view->isComposing());
        QCOMPARE(view->askField()->text(), QString());
    }

    void nameDockAndButtons()
    {
        QCOMPARE(view->placeholder(), "Ask Zorvik…");
        // The name is trimmed before it is used, and one with nothing left after trimming is
        // ignored, so the former name stays. The placeholder ends in an ellipsis, the accessible
        // name does not.
        view->setAssistantName("  Nova \n");
        QCOMPARE(view->assistantName(), "Nova");
        QCOMPARE(view->placeholder(), "Ask Nova…");
        QCOMPARE(view->askField()->accessibleName(), "Ask Nova");
        view->setAssistantName(" \n");
        QCOMPARE(view->assistantName(), "Nova");

        QCOMPARE(view->dockButton()->toolTip(), "Dock Cursor");
        view->setDocked(true);
        QVERIFY(view->dockButton()->isOn());
        QCOMPARE(view->dockButton()->glyphColor(), HUDStateStyle::brandAccent());
        QCOMPARE(view->dockButton()->toolTip(), "Undock Cursor");

        view->setExpanded(true, false);
        for (HoverIconButton* button : {view->settingsButton(), view->dockButton(), view->connectionsButton()})
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // The order is that of the clicks, so each button is tied to its own control name. The
        // dock button sends the same toggle name although the cursor is already docked.
        QCOMPARE(opened, (QStringList {"open_settings", "toggle_dock_cursor", "open_connections"}));
        QCOMPARE(view->closeButton()->accessibleName(), "Close Settings");
    }

    void notchRowTaps()
    {
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(330, 16));
        QCOMPARE(taps, 1);
        // A press that moves more than 4 points is no tap.
        QTest::mousePress(view.get(), Qt::LeftButton, {}, QPoint(330, 10));
        // Five points sideways, from 330 to 335, and still inside the band, so the distance alone
        // rules this out as a tap.
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, QPoint(335, 10));
        QCOMPARE(taps, 1);
        // Outside the band.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(100, 16));
        // The band starts at x = 200, so a click at 100 misses it.
        QCOMPARE(taps, 1);
        // Not while a screen is hosted.
        view->setExpanded(true, false);
        view->setHostedContent(620);
        view->relayout(false);
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(330, 16));
        QCOMPARE(taps, 1);
    }

    // A change of state starts the meter. Once the state is idle or error it runs on for two
    // seconds and then stops with its bars back at rest.
    void stateAndMeter()
    {
        QCOMPARE(view->stateText(), "Ready");
        view->apply(HUD::State::thinking);
        QCOMPARE(view->stateText(), "Zorviking");
        QCOMPARE(view->accentTarget(), HUDStateStyle::accent(HUD::State::thinking));
        QVERIFY(view->isDriving());
        clock.advance(100ms);
        QVERIFY(view->meterHeights() != resting());

        view->apply(HUD::State::idle);
        QCOMPARE(view->stateText(), "Ready");
        QVERIFY(view->isDriving()); // until the settle timer fires
        clock.advance(2s);
        QVERIFY(!view->isDriving());
        QCOMPARE(view->meterHeights(), resting());

        // The same state again does not wake the meter.
        view->apply(HUD::State::idle);
        QVERIFY(!view->isDriving());

        // An error settles like idle: still running after 1999 ms, stopped once the full 2000 ms
        // have passed.
        view->apply(HUD::State::error);
        QCOMPARE(view->stateText(), "Hit a snag");
        clock.advance(1999ms);
        QVERIFY(view->isDriving());
        clock.advance(1ms);
        QVERIFY(!view->isDriving());
    }

    // The first two columns are the input, the last two the expected word and the state whose
    // accent is expected. The brain's status shows only while the state is idle; thinking and
    // error keep their own word and colour.
    void theStateLineSaysWhatTheTraySays_data()
    {
        QTest::addColumn<NotchBrainStatus>("brain");
        QTest::addColumn<HUD::State>("state");
        QTest::addColumn<QString>("word");
        QTest::addColumn<HUD::State>("colour");

        QTest::newRow("ready at rest") << NotchBrainStatus::ready << HUD::State::idle << "Ready" << HUD::State::idle;
        QTest::newRow("starting at rest")
            << NotchBrainStatus::starting << HUD::State::idle << "Starting…" << HUD::State::idle;
        // The one row where the colour is not that of the state: idle, but shown in the accent of
        // an error.
        QTest::newRow("down at rest") << NotchBrainStatus::down << HUD::State::idle << "Offline" << HUD::State::error;
        QTest::newRow("down, thinking") << NotchBrainStatus::down << HUD::State::thinking << "Zorviking"
                                        << HUD::State::thinking;
        QTest::newRow("down, after a failed turn")
            << NotchBrainStatus::down << HUD::State::error << "Hit a snag" << HUD::State::error;
    }

    // At rest the state line never says "Ready" for a brain that is not: it says what the tray says, in the
    // tray's colour, and is read out so.
    void theStateLineSaysWhatTheTraySays()
    {
        QFETCH(NotchBrainStatus, brain);
        QFETCH(HUD::State, state);
        QFETCH(QString, word);
        QFETCH(HUD::State, colour);

        // A new view is already idle. Going through speaking first makes the later apply a real
        // change in the idle rows too, and the brain's status arrives while the line is not at
        // rest.
        view->apply(HUD::State::speaking);
        view->setBrain(brain, "Can't reach Zorvik's brain.");
        view->apply(state);
        QCOMPARE(view->stateText(), word);
        QCOMPARE(view->accentTarget(), HUDStateStyle::accent(colour));
        QCOMPARE(view->accessibleName(), "Zorvik: " + word);
        // Back when the brain is.
        view->setBrain(NotchBrainStatus::ready, {});
        QCOMPARE(view->stateText(), HUDStateStyle::label(state));
        QCOMPARE(view->accentTarget(), HUDStateStyle::accent(state));
    }

    // While the brain is down the open panel says why where the hints go, until a caption takes the line or the
    // brain is back.
    void theReasonTakesTheHintsPlace()
    {
        const QString reason = "Another program is using Zorvik's port 8765. Quit it, then choose Retry.";
        view->setBrain(NotchBrainStatus::down, "  " + reason + "\n");
        QCOMPARE(view->brainReason(), reason);
        QVERIFY(!view->showsReason()); // closed
        view->setExpanded(true, false);
        QVERIFY(view->showsReason());
        QVERIFY(!view->keycaps()->isVisible());
        // Takes the view's first direct QLabel child, so another label added to the view ahead of
        // the reason's line would be picked up instead.
        auto* line = view->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(line && line->isVisible());
        QCOMPARE(line->text(), reason);
        view->setCaption("what time is it");
        QVERIFY(!view->showsReason());
        view->setCaption("");
        QVERIFY(view->showsReason());
        // Only a brain that is down keeps a reason; the same text passed along with starting is
        // dropped and the hints return.
        view->setBrain(NotchBrainStatus::starting, reason);
        QVERIFY(!view->showsReason());
        QCOMPARE(view->brainReason(), QString());
        QVERIFY(view->visibility().hints && view->keycaps()->isVisible());
    }

    // A question that could not be asked comes back into the field and stays there, the panel closing or not,
    // until it is sent or let go of; it never overwrites what is being typed.
    void aQuestionPutBackStays()
    {
        // Replaces the recorder from init. The question is put back from inside the callback, so
        // the view has to empty the field before calling it; emptying it afterwards would wipe the
        // returned question.
        view->onSubmit = [this](const QString& text) {
            submitted.append(text);
            view->keepQuestion(text);
        };
        view->setExpanded(true, false);
        typeAndPress("what time is it ", Qt::Key_Return);
        QCOMPARE(submitted, QStringList {"what time is it"});
        QCOMPARE(view->askField()->text(), "what time is it");
        view->setExpanded(false, false);
        view->setExpanded(true, false);
        QCOMPARE(view->askField()->text(), "what time is it");

        // Nothing is typed here: Return sends the kept question as it stands, and the handler puts
        // it back once more.
        QTest::mouseClick(view->askField(), Qt::LeftButton);
        QTest::keyClick(view->askField(), Qt::Key_Return);
        QCOMPARE(submitted.size(), 2);
        QCOMPARE(view->askField()->text(), "what time is it");
        QTest::keyClick(view->askField(), Qt::Key_Escape);
        QCOMPARE(view->askField()->text(), QString());

        QTest::mouseClick(view->askField(), Qt::LeftButton);
        QTest::keyClicks(view->askField(), "something new");
        // The field holds newer typing, so the older question is dropped and does not survive the
        // collapse either.
        view->keepQuestion("an older question");
        QCOMPARE(view->askField()->text(), "something new");
        view->setExpanded(false, false);
        QCOMPARE(view->askField()->text(), QString()); // what was being typed goes, as ever
    }

    void queuedQuestionsShowAtTheFieldsEnd_data()
    {
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QStringList {} << QString();
        QTest::newRow("one") << QStringList {"and tomorrow?"} << "Queued: and tomorrow?";
        // The count includes the question that is spelled out, so three queued give 3 and only the
        // first is named.
        QTest::newRow("three") << QStringList {"and tomorrow?", "and Friday?", "and next week?"}
                               << "Queued (3): and tomorrow?";
    }

    void queuedQuestionsShowAtTheFieldsEnd()
    {
        QFETCH(QStringList, queued);
        QFETCH(QString, shown);

        view->setExpanded(true, false);
        // Something is queued beforehand, so that the row without questions proves an old line is
        // taken away, not merely that none ever appeared.
        view->setQueued({"something else"});
        view->setQueued(queued);
        QCOMPARE(view->queuedText(), shown);
        auto* label = view->askField()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(label);
        QCOMPARE(label->isVisible(), !shown.isEmpty());
        if (shown.isEmpty()) {
            // With nothing queued the margin goes back to 9, giving typed text the room the label
            // had taken.
            QCOMPARE(view->askField()->textMargins().right(), 9);
            return;
        }
        QCOMPARE(label->text(), shown);
        QCOMPARE(label->accessibleName(), shown);
        // Inside the field's right end, and typed text stops short of it.
        QVERIFY(view->askField()->rect().contains(label->geometry()));
        QVERIFY(view->askField()->textMargins().right() > label->width());
        // A long question is cut to under half the field.
        view->setQueued({QString(300, u'x')});
        QVERIFY(label->width() <= view->askField()->width() / 2);
        QVERIFY(label->text().endsWith(u'…'));
    }

    void levelsKeepTheMeterRunning()
    {
        view->setMicTarget(1);
        // Keeps the meter running for 1.2 seconds. After 1 s the level has climbed past 0.9
        // towards its target of 1; after another 200 ms the time is up, and both level and target
        // are set to 0.
        view->wake(1.2);
        clock.advance(1s);
        QVERIFY(view->mic() > 0.9);
        clock.advance(200ms);
        QVERIFY(!view->isDriving());
        QCOMPARE(view->mic(), 0.0);
        QCOMPARE(view->micTarget(), 0.0);
    }

    void nothingStartsWithoutAWindow()
    {
        // Hidden before the state changes, so the change itself must not start the meter.
        view->hide();
        view->apply(HUD::State::listening);
        QVERIFY(!view->isDriving());
    }

    void observing()
    {
        QCOMPARE(view->contentLayout().eyeTooltip, std::nullopt);
        view->setObserving(true);
        QVERIFY(view->isObserving());
        // The eye sits inside the collapsed band: 440 + 14 = 454 leaves 6 to the band's right edge
        // at 460, and 11 + 10 / 2 = 16 is the middle of its height of 32.
        QCOMPARE(view->contentLayout().watchEye, QRectF(440, 11, 14, 10));
        QVERIFY(view->contentLayout().eyeTooltip);
        QCOMPARE(NotchDashboardView::observingTooltip(),
            "Zorvik is observing your screen while you're idle (opt-in; reads text, never screenshots).");
    }
};

// Creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(NotchDashboardViewTests)
#include "NotchDashboardViewTests.moc"
