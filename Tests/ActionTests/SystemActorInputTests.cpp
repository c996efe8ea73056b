// SPDX-License-Identifier: Apache-2.0

// Keys, typing, the overlay cursor, clicks and scrolls of the system actor, over fakes of the desktop.
#include "ActionOutcomePrinting.h"
#include "AdvancingRun.h"
#include "FakeDesktop.h"

#include <QTest>

#include <future>
#include <limits>

namespace {

// Drives the system actor against a fake desktop and checks both the sentence it answers with and
// the exact input events it posts. Typing and key presses first look at the window holding the
// keyboard and wait for held modifiers; text then goes out in chunks, with the focus checked again
// between them. Clicks move the orb, try to press an accessibility element and otherwise send
// pointer events, after which the real pointer is put back. Tests about waiting use a clock
// advanced by hand, so the times in them are exact. The sentence declared here is the refusal for
// the fake terminal.
const QString xtermRefusal = QStringLiteral("won't type into XTerm — do that one yourself");

} // namespace

class SystemActorInputTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QString>("combo");
        // Zero cannot mark a failure, because it is a real key code: "cmd+a" is posted as key 0
        // further down.
        QTest::addColumn<int>("code"); // -1: not a combination
        QTest::addColumn<quint64>("flags");
        // The flags are one bit for each modifier. Rows with a single modifier show which is
        // which: 0x100000 is cmd and 0x40000 is ctrl, which leaves 0x20000 for shift here.
        QTest::newRow("spaced capitals") << "Cmd + Shift + T" << 17 << quint64(0x100000 | 0x20000);
        QTest::newRow("f5 is not in the table") << "f5" << -1 << quint64(0);
        QTest::newRow("modifier only") << "cmd" << -1 << quint64(0);
        QTest::newRow("plus only") << "+" << -1 << quint64(0);
        // A second key replaces the first without making the combination invalid.
        QTest::newRow("later key wins") << "cmd+a+b" << 11 << quint64(0x100000);
        QTest::newRow("ESC") << "ESC" << 53 << quint64(0);
        QTest::newRow("escape") << "escape" << 53 << quint64(0);
        QTest::newRow("enter") << "enter" << 36 << quint64(0);
        QTest::newRow("return") << "return" << 36 << quint64(0);
        // Three spellings of option set the same bit, so repeating a modifier does no harm.
        QTest::newRow("every modifier") << "control+option+opt+alt+command+q" << 12
                                        << quint64(0x40000 | 0x80000 | 0x100000);
        // White space around a part is removed, tabs included, before the name is looked up.
        QTest::newRow("tab inside") << "ctrl+\tdelete" << 51 << quint64(0x40000);
    }
    void parse()
    {
        QFETCH(QString, combo);
        QFETCH(int, code);
        QFETCH(quint64, flags);
        const auto parsed = SystemActor::parse(combo);
        // The code is compared only when a combination is expected, since there is nothing to read
        // from an empty result.
        QCOMPARE(parsed.has_value(), code >= 0);
        if (parsed)
            QCOMPARE(*parsed, (std::pair {quint16(code), flags}));
    }

    void pressKey_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("focus"); // editor, terminal, nothing
        QTest::addColumn<bool>("eventSource");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<ActionOutcome>("outcome");
        // 0x120000 is cmd and shift together, 0x100000 | 0x20000. The answer repeats the
        // combination as it was written.
        QTest::newRow("pressed") << "Cmd + Shift + T"
                                 << "editor" << true << QStringList {"key 17 0x120000"}
                                 << ActionOutcome::done("pressed Cmd + Shift + T");
        QTest::newRow("unknown") << "f5"
                                 << "editor" << true << QStringList {}
                                 << ActionOutcome::failed("unknown key combo 'f5'");
        QTest::newRow("no event source") << "return"
                                         << "editor" << false << QStringList {}
                                         << ActionOutcome::failed("no event source");
        // A protected window gives a request for confirmation, which ends a sequence of actions.
        // Having no focused window is a plain failure, after which a sequence would go on.
        QTest::newRow("terminal has the keyboard")
            << "return"
            << "terminal" << true << QStringList {} << ActionOutcome::confirm(xtermRefusal);
        QTest::newRow("no window has the keyboard")
            << "return"
            << "nothing" << true << QStringList {}
            << ActionOutcome::failed("no window has the keyboard focus, so nothing was pressed");
    }
    void pressKey()
    {
        QFETCH(QString, combo);
        QFETCH(QString, focus);
        QFETCH(bool, eventSource);
        QFETCH(QStringList, events);
        QFETCH(ActionOutcome, outcome);
        FakeDesktop desktop;
        desktop.input->eventSource = eventSource;
        if (focus == "terminal")
            desktop.windows->setFocus(FakeWindowSystem::terminal());
        else if (focus == "nothing")
            desktop.windows->setFocus(std::nullopt, false);
        QCOMPARE(desktop.actor()->pressKey(combo), outcome);
        QCOMPARE(desktop.input->events(), events);
    }

    void aKeyThatCannotBePostedFails()
    {
        FakeDesktop desktop;
        // The event source exists here, but the key event cannot be made. The caller hears the
        // same sentence in both cases.
        desktop.input->keyResult = SyntheticInput::Post::notSynthesizable;
        QCOMPARE(desktop.actor()->pressKey("a"), ActionOutcome::failed("no event source"));
    }

    void typing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<ActionOutcome>("outcome");
        const QString hundred = QString(100, u'x');
        // The closing endTyping follows the last chunk. It is also expected when typing breaks off
        // midway, but not when nothing was typed.
        QTest::newRow("five letters") << "h\u00e9llo" << QStringList {"type h\u00e9llo", "endTyping"}
                                      << ActionOutcome::done("typed 5 chars");
        // Empty text is a success that posts nothing, not even endTyping.
        QTest::newRow("empty") << "" << QStringList {} << ActionOutcome::done("typed 0 chars");
        // Chunks hold 32 characters, so 100 go out as 32, 32, 32 and 4.
        QTest::newRow("chunks between focus checks")
            << hundred
            << QStringList {"type " + QString(32, u'x'), "type " + QString(32, u'x'), "type " + QString(32, u'x'),
                   "type xxxx", "endTyping"}
            << ActionOutcome::done("typed 100 chars");
        // Each of these characters is an e followed by a combining accent. The chunk size counts
        // whole characters, so the first chunk holds 32 of them in 64 UTF-16 units and the accent
        // stays with its letter.
        QTest::newRow("a character is never split")
            << QStringLiteral("e\u0301").repeated(33)
            << QStringList {"type " + QStringLiteral("e\u0301").repeated(32), "type e\u0301", "endTyping"}
            << ActionOutcome::done("typed 33 chars");
        // The bell is dropped, while the tab and the line break are kept. A carriage return with
        // its line feed counts as one character, which gives a, b, tab, c, line break and d: 6.
        QTest::newRow("control characters are left out")
            << "a\u0007b\tc\r\nd" << QStringList {"type ab\tc\r\nd", "endTyping"}
            << ActionOutcome::done("typed 6 chars");
        // Refused as a whole before the first key, so no part of the text is left behind in the
        // window.
        QTest::newRow("too long to type")
            << QString(100000, u'a') << QStringList {}
            << ActionOutcome::failed("that is 100000 characters and the only way left to type it is one key at a "
                                     "time — about 115 seconds of holding your keyboard, during which anything you "
                                     "type would land in the middle of it. Nothing was typed.");
    }
    void typing()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, events);
        QFETCH(ActionOutcome, outcome);
        FakeDesktop desktop;
        QCOMPARE(desktop.actor()->typeText(text), outcome);
        QCOMPARE(desktop.input->events(), events);
    }

    void typingStopsWhenATerminalTakesTheKeyboard()
    {
        FakeDesktop desktop;
        // The focus changes while the first chunk is being typed, so the check before the second
        // chunk is the one that has to notice it.
        desktop.input->onType = [&](QStringView) { desktop.windows->setFocus(FakeWindowSystem::terminal()); };
        const ActionOutcome outcome = desktop.actor()->typeText(QString(100, u'x'));
        // The answer says how far the typing got, because the 32 characters already posted cannot
        // be taken back. The typing is still closed with endTyping.
        QCOMPARE(outcome, ActionOutcome::confirm("typed 32 of 100 chars, then stopped: " + xtermRefusal));
        QCOMPARE(desktop.input->events(), (QStringList {"type " + QString(32, u'x'), "endTyping"}));
    }

    // The frontmost application read earlier does not matter: the window holding the keyboard does.
    void nothingIsTypedIntoATerminalThatHasTheKeyboard()
    {
        FakeDesktop desktop;
        // The two sources disagree on purpose: the editor is frontmost, but the terminal holds the
        // keyboard and would receive the text.
        desktop.windows->frontmost = FakeWindowSystem::editor();
        desktop.windows->setFocus(FakeWindowSystem::terminal());
        QCOMPARE(desktop.actor()->typeText("ls"), ActionOutcome::confirm(xtermRefusal));
        QVERIFY(desktop.input->events().isEmpty());
    }

    void typingWithoutAFocusedWindowFails()
    {
        FakeDesktop desktop;
        desktop.windows->setFocus(std::nullopt, false);
        QCOMPARE(desktop.actor()->typeText("hi"),
            ActionOutcome::failed("no window has the keyboard focus, so nothing was typed"));
    }

    void typingReportsWhatWasPostedWhenTheDisplayGoes()
    {
        FakeDesktop desktop;
        // One chunk of 32 goes through before the display is lost, hence 32 of 40.
        desktop.input->typeChunksBeforeLoss = 1;
        QCOMPARE(desktop.actor()->typeText(QString(40, u'x')),
            ActionOutcome::failed("typed 32 of 40 chars, then stopped: no event source"));
        // With no event source from the outset nothing is posted, so the sentence carries no
        // count.
        desktop.input->eventSource = false;
        QCOMPARE(desktop.actor()->typeText("x"), ActionOutcome::failed("no event source"));
    }

    void typingWaitsForHeldModifiersToBeLetGo()
    {
        ManualClock clock;
        FakeDesktop desktop;
        // The fake reports a held modifier for three checks. At 20 ms between checks, that makes
        // the 60 ms expected below.
        desktop.input->heldModifierChecks = 3;
        auto actor = desktop.actor(clock);
        const auto [outcome, waited] = runAdvancing(clock, [&] { return actor->typeText("hi"); });
        QCOMPARE(outcome, ActionOutcome::done("typed 2 chars"));
        QCOMPARE(waited.count(), 60);
        QCOMPARE(desktop.input->events(), (QStringList {"type hi", "endTyping"}));
    }

    // Ctrl pressed while a long text goes out would turn the rest of it into shortcuts.
    void typingWaitsForModifiersPressedMidway()
    {
        ManualClock clock;
        FakeDesktop desktop;
        bool pressed = false;
        desktop.input->onType = [&](QStringView) {
            // The exchange lets this happen for the first chunk only. Without it each chunk would
            // set the counter again and the total wait would no longer be the 40 ms of two checks.
            if (!std::exchange(pressed, true))
                desktop.input->heldModifierChecks = 2;
        };
        auto actor = desktop.actor(clock);
        const auto [outcome, waited] = runAdvancing(clock, [&] { return actor->typeText(QString(40, u'x')); });
        QCOMPARE(outcome, ActionOutcome::done("typed 40 chars"));
        QCOMPARE(waited.count(), 40);
        QCOMPARE(desktop.input->events(),
            (QStringList {"type " + QString(32, u'x'), "type " + QString(8, u'x'), "endTyping"}));
    }

    void typingIntoAnUnlistedTerminalIsRefused_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<ActionOutcome>("outcome");
        QTest::newRow("terminal") << "terminal"
                                  << ActionOutcome::confirm("won't type into Shellbox — do that one yourself");
        QTest::newRow("text field") << "text" << ActionOutcome::done("typed 2 chars");
        QTest::newRow("role unreadable") << "" << ActionOutcome::done("typed 2 chars");
    }
    void typingIntoAnUnlistedTerminalIsRefused()
    {
        QFETCH(QString, role);
        QFETCH(ActionOutcome, outcome);
        FakeDesktop desktop;
        // The name is on no list of protected applications, so the role of the focused element has
        // to decide.
        const AppInfo shellbox {QStringLiteral("Shellbox"), QStringLiteral("org.example.Shellbox"), 4321};
        desktop.windows->setFocus(shellbox);
        auto element = FakeElement::make();
        // An empty cell leaves the role out, as when it cannot be read. Typing is then allowed,
        // since a missing role is no sign of a terminal.
        if (!role.isEmpty())
            element->attributes.insert("AXRole", role);
        desktop.accessibility->focused.insert(shellbox.pid, element);
        QCOMPARE(desktop.actor()->typeText("ls"), outcome);
        // Keys have to follow the same rule as text, because a return in a terminal runs whatever
        // stands on its line.
        QCOMPARE(desktop.actor()->pressKey("return").needsConfirmation, outcome.needsConfirmation);
    }

    // A window with no class, no process and no desktop file might be any application.
    void typingIntoAWindowOfNoKnownAppIsRefused()
    {
        FakeDesktop desktop;
        // A window does have the focus, but nothing is known about its application. The answer is
        // a refusal, not the failure given when there is no focused window.
        desktop.windows->setFocus(std::nullopt, true);
        const auto refused
            = ActionOutcome::confirm("won't type into a window whose app I can't tell — do that one yourself");
        QCOMPARE(desktop.actor()->typeText("hi"), refused);
        QCOMPARE(desktop.actor()->pressKey("return"), refused);
        QVERIFY(desktop.input->events().isEmpty());
    }

    void modifiersHeldTooLongAreReleased()
    {
        ManualClock clock;
        FakeDesktop desktop;
        // A negative count means that the fake never reports the modifiers as let go.
        desktop.input->heldModifierChecks = -1;
        auto actor = desktop.actor(clock);
        const auto [outcome, waited] = runAdvancing(clock, [&] { return actor->pressKey("cmd+a"); });
        QCOMPARE(outcome, ActionOutcome::done("pressed cmd+a"));
        QCOMPARE(waited.count(), 1000);
        // After 1000 ms the actor releases the modifiers itself. The release must come before the
        // key, or the held modifiers would be added to the combination.
        QCOMPARE(desktop.input->events(), (QStringList {"release modifiers", "key 0 0x100000"}));
    }

    void moveCursorMovesOnlyTheOrb()
    {
        FakeDesktop desktop;
        QCOMPARE(desktop.actor()->moveCursor(100.9, 200.2), ActionOutcome::done("moved Zorvik's cursor to (100, 200)"));
        // The orb gets the exact coordinates and the sentence has them cut to whole numbers. The
        // empty event list shows that the real pointer was left alone.
        QCOMPARE(desktop.cursor->calls(), (QStringList {"show", "move 100.9 200.2"}));
        QVERIFY(desktop.input->events().isEmpty());
    }

    void pointsOffTheScreenOrNotOnItAtAllFail_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("sentence");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("click NaN") << "click" << nan << 5.0
                                   << "I won't click there — that point isn't a real screen position";
        QTest::newRow("click 1e300") << "click" << 1e300 << 5.0
                                     << "I won't click there — that point isn't a real screen position";
        // The right edge is not part of the screen: x = 1280 is the first position outside it.
        QTest::newRow("click right of the screen")
            << "click" << 1280.0 << 5.0 << "I can't click at (1280, 5) — that point is off the screen";
        // The check uses the exact -0.5, while the sentence cuts it to 0. The message can
        // therefore name a point that looks as if it were on the screen.
        QTest::newRow("scroll above the screen")
            << "scroll" << 5.0 << -0.5 << "I can't scroll at (5, 0) — that point is off the screen";
        QTest::newRow("move below the screen")
            << "move" << 5.0 << 900.0 << "I can't move my cursor to (5, 900) — that point is off the screen";
    }
    void pointsOffTheScreenOrNotOnItAtAllFail()
    {
        QFETCH(QString, operation);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QString, sentence);
        FakeDesktop desktop;
        auto actor = desktop.actor();
        const ActionOutcome outcome = operation == "click" ? actor->clickAt(x, y)
            : operation == "scroll"                        ? actor->scrollAt(x, y, "down", 3)
                                                           : actor->moveCursor(x, y);
        QCOMPARE(outcome, ActionOutcome::failed(sentence));
        // The point is checked first of all, so not even the orb moves for a refused one.
        QVERIFY(desktop.cursor->calls().isEmpty());
        QVERIFY(desktop.input->events().isEmpty());
    }

    void aClickWithNothingToPressIsSynthesisedAndThePointerPutBack()
    {
        FakeDesktop desktop;
        // Somewhere other than the click, so that putting the pointer back shows up in the events.
        desktop.input->pointer = {3, 4};
        QCOMPARE(desktop.actor()->clickAt(640.5, 400.9), ActionOutcome::done("clicked at (640, 400)"));
        // The order matters: the pointer has to be at the target before the button goes down, and
        // it may return only after the button is up.
        QCOMPARE(desktop.input->events(),
            (QStringList {"move 640.5 400.9", "down 640.5 400.9", "up 640.5 400.9", "warp 3 4"}));
        QCOMPARE(desktop.input->pointerPosition().value(), QPointF(3, 4));
        QCOMPARE(desktop.cursor->calls(), (QStringList {"show", "move 640.5 400.9"}));
    }

    void aClickOnAPressableControlPressesIt()
    {
        FakeDesktop desktop;
        // Gives the point an owner. The hit test is asked of that process, as the query recorded
        // at the end shows.
        desktop.windows->windows = {{1234, {0, 0, 500, 500}, 0}};
        auto button = FakeElement::make({{"AXTitle", "Play"}});
        button->actions = QStringList {"AXShowMenu", "AXPress"};
        // Plays the application's reaction to the press. The snapshots before and after then
        // differ, and the title in the sentence is the one read afterwards.
        button->onPress = [](FakeElement& e) { e.attributes.insert("AXTitle", "Pause"); };
        desktop.accessibility->hit = button;
        QCOMPARE(desktop.actor()->clickAt(10, 20),
            ActionOutcome::done("pressed the control on 'Pause' at (10, 20) — the app reported the press "
                                "succeeded; it changed: title Play → Pause"));
        QVERIFY(desktop.input->events().isEmpty());
        QCOMPARE(desktop.accessibility->queries(), QStringList {"elementAt 10 20 of 1234"});
    }

    void aPressWithoutTitleOrChange()
    {
        FakeDesktop desktop;
        desktop.windows->windows = {{1234, {0, 0, 500, 500}, 0}};
        // An element without any attributes has no title to name and gives two equal snapshots, so
        // both of those parts drop out of the sentence.
        desktop.accessibility->hit = FakeElement::make();
        desktop.accessibility->hit->actions = QStringList {"AXPress"};
        QCOMPARE(desktop.actor()->clickAt(10, 20),
            ActionOutcome::done("pressed the control at (10, 20) — the app reported the press succeeded"));
    }

    void aFailedPressFallsBackToAClick()
    {
        FakeDesktop desktop;
        desktop.windows->windows = {{1234, {0, 0, 500, 500}, 0}};
        desktop.accessibility->hit = FakeElement::make();
        desktop.accessibility->hit->actions = QStringList {"AXPress"};
        desktop.accessibility->hit->pressSucceeds = false;
        QCOMPARE(desktop.actor()->clickAt(10, 20), ActionOutcome::done("clicked at (10, 20)"));
        QCOMPARE(desktop.accessibility->hit->performed(), QStringList {"AXPress"});
        // The four events are those of an ordinary click: move, down, up and the warp back. The
        // failed press is tried once and is not mentioned in the answer.
        QCOMPARE(desktop.input->events().size(), 4);
    }

    void theOwnerOfTheWindowUnderTheClickIsBroughtForward()
    {
        FakeDesktop desktop;
        // The front window covers 0 to 100 and belongs to 555, so the click at (10, 20) brings
        // that process forward. The point (200, 200) lies outside it and belongs to 1234.
        desktop.windows->windows = {{555, {0, 0, 100, 100}, 0}, {1234, {0, 0, 500, 500}, 0}};
        desktop.actor()->clickAt(10, 20);
        QCOMPARE(desktop.windows->activations(), QStringList {"555 at 10 20"});
        desktop.actor()->clickAt(200, 200);
        QCOMPARE(desktop.windows->activations().size(), 1); // 1234 is already frontmost
    }

    void clicksThatCannotBeSent_data()
    {
        QTest::addColumn<bool>("eventSource");
        QTest::addColumn<SyntheticInput::Post>("post");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("no event source") << false << SyntheticInput::Post::sent
                                         << "could not clicked at (10, 20) — no event source, so nothing was sent";
        QTest::newRow("events not made")
            << true << SyntheticInput::Post::notSynthesizable
            << "could not clicked at (10, 20) — the events could not be synthesized, so nothing was sent";
        // The source is there when the click starts and gone when the events are posted. The
        // answer must match the case where it was missing from the beginning.
        QTest::newRow("display gone while posting")
            << true << SyntheticInput::Post::noEventSource
            << "could not clicked at (10, 20) — no event source, so nothing was sent";
    }
    void clicksThatCannotBeSent()
    {
        QFETCH(bool, eventSource);
        QFETCH(SyntheticInput::Post, post);
        QFETCH(QString, sentence);
        FakeDesktop desktop;
        desktop.input->eventSource = eventSource;
        desktop.input->pointerResult = post;
        QCOMPARE(desktop.actor()->clickAt(10, 20), ActionOutcome::failed(sentence));
    }

    void aPointerThatWillNotComeBackIsApologisedFor()
    {
        ManualClock clock;
        FakeDesktop desktop;
        // Eight is the number of times the actor tries to put the pointer back, so here all of
        // them fail.
        desktop.input->ignoredWarps = 8;
        auto actor = desktop.actor(clock);
        const auto [outcome, waited] = runAdvancing(clock, [&] { return actor->clickAt(10, 20); });
        QCOMPARE(outcome,
            ActionOutcome::done("clicked at (10, 20) (I couldn't put your pointer back where it was — sorry)"));
        QCOMPARE(desktop.input->events().count(QStringLiteral("warp 0 0")), 8);
        // Eight tries have seven pauses of 10 ms between them, so the total is 670 ms.
        QCOMPARE(waited.count(), 600 + 7 * 10); // the orb's first flight, then the restore's pauses
    }

    void aPointerBackOnTheLastTryIsNotApologisedFor()
    {
        ManualClock clock;
        FakeDesktop desktop;
        // One less than the number of tries: the eighth warp takes effect, and the click is
        // reported without an apology.
        desktop.input->ignoredWarps = 7;
        auto actor = desktop.actor(clock);
        QCOMPARE(runAdvancing(clock, [&] { return actor->clickAt(10, 20); }).first,
            ActionOutcome::done("clicked at (10, 20)"));
    }

    void offTheMainThreadAClickWaitsForTheOrb()
    {
        ManualClock clock;
        FakeDesktop desktop;
        auto actor = desktop.actor(clock);
        // One actor serves the whole loop because it has to remember where the orb was. The first
        // flight takes 600 ms, from 10 to 810 is 800 points and takes 1000 ms, and from 810 to
        // 2810 is 2000 points and takes 1400 ms.
        for (const auto& [x, wait] : std::vector<std::pair<double, int>> {{10, 600}, {810, 1000}, {2810, 1400}}) {
            // The last target is at x = 2810, which would be off the usual fake screen and fail
            // before any waiting.
            desktop.windows->screens = QRectF(0, 0, 4000, 800);
            auto click = std::async(std::launch::async, [&, x = x] { return actor->clickAt(x, 10); });
            // Time may move on only once the click is waiting on the clock. If it were advanced
            // earlier, the wait would start late and last beyond the steps below.
            QTRY_COMPARE(clock.pendingCount(), 1);
            clock.advance(Clock::Duration(wait - 1));
            // One millisecond short of the flight time the click must still be pending. The 20 ms
            // here are real time, given to the other thread to show that it does not finish.
            QCOMPARE(click.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
            clock.advance(Clock::Duration(1));
            QVERIFY(click.get().ok);
        }
    }

    void onTheMainThreadAClickDoesNotWait()
    {
        ManualClock clock;
        FakeDesktop desktop;
        // The calls run on the test's own thread, which is the main one. Nobody advances the clock
        // here, so a wait for the orb would hang the test.
        auto actor = desktop.actor(clock);
        QVERIFY(actor->clickAt(10, 10).ok);
        QVERIFY(actor->scrollAt(1000, 10, "up", 1).ok);
        QCOMPARE(clock.pendingCount(), 0);
    }

    void scrolling_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("amount");
        QTest::addColumn<int>("lines");
        QTest::newRow("capped") << "up" << 250 << 100;
        QTest::newRow("negative amount up") << "up" << -3 << 3;
        QTest::newRow("Down") << "Down" << 3 << -3;
        QTest::newRow("left is vertical") << "left" << 3 << 3;
        // The smallest int has no positive counterpart in an int, so its size must be capped
        // without overflowing: the result is -100.
        QTest::newRow("INT_MIN saturates") << "down" << std::numeric_limits<int>::min() << -100;
    }
    void scrolling()
    {
        QFETCH(QString, direction);
        QFETCH(int, amount);
        QFETCH(int, lines);
        FakeDesktop desktop;
        QCOMPARE(desktop.actor()->scrollAt(5, 6, direction, amount),
            ActionOutcome::done("scrolled " + direction + " at (5, 6)"));
        // The wheel turns at the target, so the pointer goes there first and is then put back at
        // its starting point, 0 0. The answer names the direction as given, even where "left"
        // scrolls vertically.
        QCOMPARE(
            desktop.input->events(), (QStringList {"move 5 6", QStringLiteral("wheel 5 6 %1").arg(lines), "warp 0 0"}));
    }
};

// No GUI application object is created. The desktop is made of fakes, so the tests need no
// display.
QTEST_GUILESS_MAIN(SystemActorInputTests)
#include "SystemActorInputTests.moc"
