// SPDX-License-Identifier: Apache-2.0

// Text into the focused field (the ladder walked for real), clipboard paste, screen capture and screen text,
// over fakes of the desktop.
#include "ActionOutcomePrinting.h"
#include "FakeDesktop.h"

#include <QCoreApplication>
#include <QTest>

namespace {

const QString wrote = QStringLiteral(
    "wrote 5 chars straight into the focused field — the focused field is empty and accepts a direct write; "
    "read back and it matches");
const QString pasted = QStringLiteral("pasted 5 chars into the focused field. Your clipboard is back as it was");

// Returns a shared element, so a test can put it into the fake desktop and still inspect its value
// after the actor has run.
std::shared_ptr<FakeElement> field(const QString& value, bool settable = true)
{
    auto element = FakeElement::make({{"AXValue", value}});
    element->settable = settable;
    return element;
}

} // namespace

// Each test builds its own FakeDesktop, so no state passes from one to the next. The fakes are set
// up before the actor is called, and 1234 is the process id under which the actor looks up the
// focused element and the application. Insertion goes down a ladder: write the field directly,
// else paste, else type key by key.
class SystemActorTextTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void anEmptyWritableFieldIsWrittenAndReadBack()
    {
        FakeDesktop desktop;
        auto focused = field("");
        desktop.accessibility->focused.insert(1234, focused);
        QCOMPARE(desktop.actor()->insertTextIntoFocusedField("hello"), ActionOutcome::done(wrote));
        QCOMPARE(focused->attributes.value("AXValue"), QStringLiteral("hello"));
        // No clipboard call and no key event: the first rung succeeded, so the ladder stopped
        // there.
        QVERIFY(desktop.clipboard->calls().isEmpty());
        QVERIFY(desktop.input->events().isEmpty());
    }

    // The field gives back "e" plus a combining accent, 6 code units, where 5 were written with
    // the composed letter. A plain comparison would call that a mismatch and go on to paste text
    // that had already arrived.
    void aReadBackInAnotherNormalFormStillMatches()
    {
        FakeDesktop desktop;
        auto focused = field("");
        focused->readBackAfterWrite = QStringLiteral("he\u0301llo");
        desktop.accessibility->focused.insert(1234, focused);
        QCOMPARE(desktop.actor()->insertTextIntoFocusedField(QStringLiteral("h\u00e9llo")), ActionOutcome::done(wrote));
    }

    void aFieldWithTextIsNeverOverwritten()
    {
        FakeDesktop desktop;
        auto focused = field("old");
        desktop.accessibility->focused.insert(1234, focused);
        QCOMPARE(desktop.actor()->insertTextIntoFocusedField("hello"), ActionOutcome::done(pasted));
        // The fake does not apply a paste to the element, so an unchanged "old" shows just that no
        // direct write took place.
        QCOMPARE(focused->attributes.value("AXValue"), QStringLiteral("old"));
        // A single key event is the paste itself; typing the text would show up as something else
        // here.
        QCOMPARE(desktop.input->events(), QStringList {"key 9 0x100000"});
    }

    // These rows reach the last rung, typing. Plain text goes through; text that keystrokes would
    // damage, send early or take too long to deliver is refused as a whole, before the first key,
    // and the message gives the reason.
    void laterRungsAfterAFailedPaste_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ActionOutcome>("outcome");
        QTest::newRow("typed") << "hello" << ActionOutcome::done("typed 5 chars");
        QTest::newRow("line break refused")
            << "one\ntwo"
            << ActionOutcome::failed("this text has a line break and the only way left to type it is one key at a "
                                     "time — a synthesized Enter SENDS a half-written message (I can't tell whether "
                                     "this field sends on Enter). Neither writing the field directly nor pasting is "
                                     "available here. Nothing was typed.");
        QTest::newRow("emoji refused")
            << "ok 👍"
            << ActionOutcome::failed(
                   "this text has an emoji (or another character outside the basic plane) in it and the only way left "
                   "to "
                   "type it is one key at a time — measured, that delivers half of each one and what lands is corrupt "
                   "text, not a wrong glyph. Nothing was typed.");
        // 2001 characters in about 2 seconds comes to roughly a millisecond each, which is where
        // the duration in the message comes from.
        QTest::newRow("long text refused")
            << QString(2001, u'a')
            << ActionOutcome::failed("that is 2001 characters and the only way left to type it is one key at a time "
                                     "— about 2 seconds of holding your keyboard, during which anything you type "
                                     "would land in the middle of it. Nothing was typed.");
    }
    void laterRungsAfterAFailedPaste()
    {
        QFETCH(QString, text);
        QFETCH(ActionOutcome, outcome);
        FakeDesktop desktop;
        // Existing text rules out the direct write, and textTaken = false makes the paste fail
        // because nobody asks for the offered text. Both are needed to get down to typing.
        auto focused = field("old");
        desktop.accessibility->focused.insert(1234, focused);
        desktop.clipboard->textTaken = false;
        QCOMPARE(desktop.actor()->insertTextIntoFocusedField(text), outcome);
        QCOMPARE(focused->attributes.value("AXValue"), QStringLiteral("old"));
    }

    void withoutAFocusedElementItPastes()
    {
        FakeDesktop desktop;
        QCOMPARE(desktop.actor()->insertTextIntoFocusedField("hello"), ActionOutcome::done(pasted));
        // The paste's key checks ask the same element what it is (a terminal is never typed into).
        QCOMPARE(desktop.accessibility->queries().first(), QStringLiteral("focusedElement 1234"));
        // The total equals the count of this one query, so nothing else was asked of
        // accessibility, however often the question was repeated.
        QCOMPARE(
            desktop.accessibility->queries().size(), desktop.accessibility->queries().count("focusedElement 1234"));
    }

    // A write counts only when the read-back matches. "hell" for "hello" does not, so the actor
    // falls through to the paste and reports that instead.
    void aWriteThatReadsBackDifferentlyGoesOnToPaste()
    {
        FakeDesktop desktop;
        auto focused = field("");
        focused->readBackAfterWrite = QStringLiteral("hell");
        desktop.accessibility->focused.insert(1234, focused);
        QCOMPARE(desktop.actor()->insertTextIntoFocusedField("hello"), ActionOutcome::done(pasted));
    }

    void ourOwnWindowsAreNeverAsked()
    {
        FakeDesktop desktop;
        // The test's own process id makes the frontmost application look like the program itself.
        // Focus is set to match, so neither way of finding the target leads elsewhere.
        desktop.windows->frontmost = AppInfo {"Zorvik", std::nullopt, qint32(QCoreApplication::applicationPid())};
        desktop.windows->setFocus(desktop.windows->frontmost);
        // The outcome is ignored on purpose; what counts is that no accessibility query was made
        // by this call or the next.
        desktop.actor()->insertTextIntoFocusedField("hello");
        QCOMPARE(desktop.actor()->readScreenText(100), QString());
        QVERIFY(desktop.accessibility->queries().isEmpty());
    }

    void emptyTextIsRefused()
    {
        FakeDesktop desktop;
        QCOMPARE(desktop.actor()->insertTextIntoFocusedField(""), ActionOutcome::failed("there is no text to type"));
        QVERIFY(desktop.clipboard->calls().isEmpty());
    }

    // The field is empty and writable, so the direct write would succeed if it were tried.
    // Keyboard focus alone decides: the terminal has it, and the refusal comes as a confirm, not a
    // failure.
    void noValueIsWrittenWhileATerminalHasTheKeyboard()
    {
        FakeDesktop desktop;
        auto focused = field("");
        desktop.accessibility->focused.insert(1234, focused);
        desktop.windows->setFocus(FakeWindowSystem::terminal());
        QCOMPARE(desktop.actor()->insertTextIntoFocusedField("hello"),
            ActionOutcome::confirm("won't type into XTerm — do that one yourself"));
        QCOMPARE(focused->attributes.value("AXValue"), QString());
    }

    // Each row sets how the fakes behave at one step and lists the clipboard calls expected up to
    // where the paste stops. Restore travels as an int and is cast back in the test.
    void paste_data()
    {
        QTest::addColumn<bool>("takesText");
        QTest::addColumn<bool>("keyPosts");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("unsaved");
        QTest::addColumn<int>("restore"); // Clipboard::Restore
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<ActionOutcome>("outcome");
        // The order matters: the old contents are saved before the offer replaces them, and the
        // wait for the text to be taken comes before the restore, since restoring earlier could
        // hand the old contents to the window.
        const QStringList full {"save", "offer hello", "expect", "wait 1000", "restore 1"};
        const auto restored = int(Clipboard::Restore::restored);
        QTest::newRow("pasted") << true << true << true << 0 << restored << full << ActionOutcome::done(pasted);
        // The save has already happened when the offer is refused, so the restore still runs.
        QTest::newRow("clipboard refuses the text")
            << false << true << true << 0 << restored << QStringList {"save", "offer hello", "restore 1"}
            << ActionOutcome::failed("the clipboard would not take the text, so nothing was pasted");
        // "expect" is in the list though the key failed, so it comes before the key press; without
        // a key press there is nothing to wait for, hence no "wait".
        QTest::newRow("key press fails") << true << false << true << 0 << restored
                                         << QStringList {"save", "offer hello", "expect", "restore 1"}
                                         << ActionOutcome::failed("no event source");
        // Same calls as a successful paste. Only the result of the wait tells the two apart.
        QTest::newRow("never taken") << true << true << false << 0 << restored << full
                                     << ActionOutcome::failed(
                                            "the focused window never asked for the text, so nothing was pasted");
        QTest::newRow("a format could not be saved")
            << true << true << true << 2 << restored << full
            << ActionOutcome::done("pasted 5 chars into the focused field. Your clipboard is back, except for 2 of "
                                   "its formats that I couldn't read");
        QTest::newRow("restore failed")
            << true << true << true << 0 << int(Clipboard::Restore::failed) << full
            << ActionOutcome::done(
                   "pasted 5 chars into the focused field. I couldn't put your clipboard back as it was — sorry");
        // The cause of the failure stays first and the note about the clipboard is added after it,
        // so neither hides the other.
        QTest::newRow("restore failed after a failed paste")
            << true << false << true << 0 << int(Clipboard::Restore::failed)
            << QStringList {"save", "offer hello", "expect", "restore 1"}
            << ActionOutcome::failed("no event source. I couldn't put your clipboard back as it was — sorry");
        // A newer copy wins over the saved contents. The paste itself still counts as done.
        QTest::newRow("copied over meanwhile")
            << true << true << true << 0 << int(Clipboard::Restore::replacedMeanwhile) << full
            << ActionOutcome::done("pasted 5 chars into the focused field. Something new was copied meanwhile, so I "
                                   "left your clipboard as it is now");
    }
    void paste()
    {
        QFETCH(bool, takesText);
        QFETCH(bool, keyPosts);
        QFETCH(bool, taken);
        QFETCH(int, unsaved);
        QFETCH(int, restore);
        QFETCH(QStringList, calls);
        QFETCH(ActionOutcome, outcome);
        FakeDesktop desktop;
        desktop.clipboard->takesText = takesText;
        if (!keyPosts)
            desktop.input->keyResult = SyntheticInput::Post::notSynthesizable;
        desktop.clipboard->textTaken = taken;
        desktop.clipboard->held->unsaved = unsaved;
        desktop.clipboard->restoreResult = Clipboard::Restore(restore);
        QCOMPARE(desktop.actor()->pasteViaClipboard("hello"), outcome);
        QCOMPARE(desktop.clipboard->calls(), calls);
        // Only a successful restore promises the old contents, so the other rows skip this check.
        if (desktop.clipboard->restoreResult == Clipboard::Restore::restored)
            QCOMPARE(desktop.clipboard->held->formats.value(0).data, QByteArray("before"));
    }

    // The missing event source is noticed before the save. The "key press fails" row above gives
    // the same message, but there the clipboard was already in use and had to be restored.
    void withoutAnEventSourceTheClipboardIsLeftAlone()
    {
        FakeDesktop desktop;
        desktop.input->eventSource = false;
        QCOMPARE(desktop.actor()->pasteViaClipboard("hello"), ActionOutcome::failed("no event source"));
        QVERIFY(desktop.clipboard->calls().isEmpty());
    }

    // With no saved contents the paste ends right after "save": offering text would destroy
    // something that could not be put back.
    void anUnreachableClipboardTakesNothing()
    {
        FakeDesktop desktop;
        desktop.clipboard->held = std::nullopt;
        QCOMPARE(desktop.actor()->pasteViaClipboard("hello"),
            ActionOutcome::failed("the clipboard would not take the text, so nothing was pasted"));
        QCOMPARE(desktop.clipboard->calls(), QStringList {"save"});
    }

    void aPasteIntoATerminalLeavesTheClipboardAlone()
    {
        FakeDesktop desktop;
        desktop.windows->setFocus(FakeWindowSystem::terminal());
        QCOMPARE(desktop.actor()->pasteViaClipboard("hello"),
            ActionOutcome::confirm("won't type into XTerm — do that one yourself"));
        QVERIFY(desktop.clipboard->calls().isEmpty());
        QVERIFY(desktop.input->events().isEmpty());
        // With no focused window there is nothing to confirm, so the result is a failure, again
        // before the clipboard is touched.
        desktop.windows->setFocus(std::nullopt, false);
        QCOMPARE(desktop.actor()->pasteViaClipboard("hello"),
            ActionOutcome::failed("no window has the keyboard focus, so nothing was pasted"));
        QVERIFY(desktop.clipboard->calls().isEmpty());
    }

    // The terminal took the keyboard between the look before the paste and the key press.
    void aPasteRefusedAtTheKeyPressRestoresTheClipboard()
    {
        FakeDesktop desktop;
        // The first focus query answers editor and lets the paste begin; the second, made at the
        // key press, answers terminal and stops it. By then the text is on the clipboard, so the
        // restore must run, with no wait before it.
        desktop.windows->answerFocusInTurn({{true, FakeWindowSystem::editor()}, {true, FakeWindowSystem::terminal()}});
        QCOMPARE(desktop.actor()->pasteViaClipboard("hello"),
            ActionOutcome::confirm("won't type into XTerm — do that one yourself"));
        QCOMPARE(desktop.clipboard->calls(), (QStringList {"save", "offer hello", "expect", "restore 1"}));
        QVERIFY(desktop.input->events().isEmpty());
    }

    void captureHidesTheOrbMeanwhile()
    {
        FakeDesktop desktop;
        QCOMPARE(desktop.actor()->captureScreen(), QByteArray("\x89PNG fake"));
        // Hidden first and shown again afterwards; a missing second call would leave the orb
        // invisible.
        QCOMPARE(desktop.cursor->calls(), (QStringList {"hiddenForCapture 1", "hiddenForCapture 0"}));
        desktop.screen->png = std::nullopt;
        QVERIFY(!desktop.actor()->captureScreen());
    }

    void screenText_data()
    {
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("text");
        QTest::newRow("everything") << 1000 << "Zorvik Notes\nhello world\nSave\nLine\n";
        QTest::newRow("cut") << 10 << "Zorvik Not";
        // "Zorvik Notes" is exactly 12 characters, so the limit falls just before its line feed,
        // which is dropped.
        QTest::newRow("cut before the line feed") << 12 << "Zorvik Notes";
        QTest::newRow("zero") << 0 << "";
        QTest::newRow("negative") << -5 << "";
    }
    void screenText()
    {
        QFETCH(int, maxChars);
        QFETCH(QString, text);
        FakeDesktop desktop;
        auto app = FakeElement::make({{"AXTitle", "Zorvik Notes"}});
        // The empty value must add no blank line. Below it, the walk takes parents before children
        // and an element's value before its title: "hello world", then "Save". Descriptions are
        // left out.
        auto window = app->adopt(FakeElement::make({{"AXValue", ""}}));
        window->adopt(FakeElement::make({{"AXValue", "hello world"}, {"AXTitle", "Save"}}));
        window->adopt(FakeElement::make({{"AXDescription", "not read"}, {"AXTitle", "Line"}}));
        desktop.accessibility->applications.insert(1234, app);
        QCOMPARE(desktop.actor()->readScreenText(maxChars), text);
        // With no room for text the actor must return before reading the tree, not read it and cut
        // the result.
        if (maxChars <= 0)
            QCOMPARE(app->attributeReads(), 0);
    }

    // The untitled parent adds no line, so the expected text is "0" to "39", each with a line
    // feed. That is 110 characters, far below the 10000 allowed, so only the child limit can cut
    // it.
    void onlyTheFirstFortyChildrenAreRead()
    {
        FakeDesktop desktop;
        auto app = FakeElement::make();
        QStringList expected;
        for (int i = 0; i < 50; ++i) {
            app->adopt(FakeElement::make({{"AXTitle", QString::number(i)}}));
            if (i < 40)
                expected.append(QString::number(i));
        }
        desktop.accessibility->applications.insert(1234, app);
        QCOMPARE(desktop.actor()->readScreenText(10000), expected.join(u'\n') + u'\n');
    }

    void elementsDeeperThanTwelveAreNotRead()
    {
        FakeDesktop desktop;
        auto app = FakeElement::make({{"AXTitle", "0"}});
        auto node = app;
        // The application is depth 0, so depth 12 is the thirteenth level and the last one read.
        // After the loop, node is the element at depth 13.
        for (int depth = 1; depth <= 13; ++depth)
            node = node->adopt(FakeElement::make({{"AXTitle", QString::number(depth)}}));
        desktop.accessibility->applications.insert(1234, app);
        const QString text = desktop.actor()->readScreenText(10000);
        QVERIFY(text.endsWith(QStringLiteral("\n12\n")));
        QVERIFY(!text.contains(QStringLiteral("13")));
        // The element below the limit is not even queried, so the depth check comes before the
        // attribute reads.
        QCOMPARE(node->attributeReads(), 0);
    }

    void noFrontmostApplicationShowsNoText()
    {
        FakeDesktop desktop;
        desktop.windows->frontmost = std::nullopt;
        QCOMPARE(desktop.actor()->readScreenText(100), QString());
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include that follows is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(SystemActorTextTests)
#include "SystemActorTextTests.moc"
