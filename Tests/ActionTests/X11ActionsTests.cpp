// SPDX-License-Identifier: Apache-2.0

// The system actor on a real desktop: XTest, AT-SPI, the clipboard and capture, against a Qt window of a
// helper process, a GTK dialog (zenity) and an xterm. No window manager runs, so tests give windows the
// keyboard themselves.
#include "ActionOutcomePrinting.h"
#include "RecordingCursor.h"
#include "TargetProcess.h"
#include "ZorvikAction/GuardedActor.h"
#include "ZorvikAction/SystemActor.h"
#include "ZorvikAction/linux/X11ActionPlatform.h"
#include "ZorvikAction/linux/X11SyntheticInput.h"
#include "ZorvikAction/linux/X11WindowSystem.h"
#include "ZorvikPlatform/linux/X11Connection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

namespace {

// Sets the X input focus directly instead of asking a window manager to activate the window. The
// exit status is non-zero while a new window cannot take the focus yet, so callers that have just
// started one retry.
bool giveKeyboardTo(const QString& window)
{
    return QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", window}) == 0;
}

// Waits for a visible window with this title and returns its id, or an empty string after 15
// seconds. Several windows may match; the first line of the output is taken.
QString findWindow(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name", title});
    if (!search.waitForFinished(15000))
        return {};
    return QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

// QJsonDocument wants an array or an object at the top, so a bare string such as "abc" is wrapped
// to ["abc"] and read back as element 0. Malformed input gives an empty string.
QString parseJsonText(const QString& json)
{
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0).toString();
}

// The sentence for a direct write that was read back. The count is in characters, not bytes:
// "héllo ✓ 日本" is 10.
QString wrote(int count)
{
    return QStringLiteral("wrote %1 chars straight into the focused field — the focused field is empty and accepts a "
                          "direct write; read back and it matches")
        .arg(count);
}

} // namespace

// Each test acts through the actor, then checks two things: the sentence the actor returns and
// what the target process reports about itself. The target, its window and the actor are shared by
// the tests, which run in the order they are declared. Keyboard focus and field contents carry
// over from one test to the next, so a test that depends on them sets them first.
class X11ActionsTests : public QObject {
    Q_OBJECT

    std::shared_ptr<AtspiSession> accessibility;
    // Shared with the actor, so the calls it makes on the cursor can be read here. They pile up
    // over the whole run, which is why tests look at the last two.
    std::shared_ptr<RecordingCursor> cursor;
    std::unique_ptr<SystemActor> actor;
    X11SyntheticInput probe; // reads the pointer for the tests
    TargetProcess target;
    QString targetWindow;

    // The reply repeats the command and adds x, y, width and height in screen coordinates, six
    // words in total; the name must therefore be a single word. Any other reply gives a null
    // rectangle.
    QRect geometry(const QString& name)
    {
        target.send("geometry " + name);
        const QStringList parts = target.take("geometry " + name).split(u' ');
        return parts.size() == 6 ? QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt())
                                 : QRect();
    }

    // The 5 characters of "text " are cut off and the rest is read as a JSON string, so quotes and
    // line breaks in the field survive the line-based exchange.
    QString fieldText()
    {
        target.send(QStringLiteral("text"));
        return parseJsonText(target.take("text ").mid(5));
    }

    // The window gets the keyboard before the widget is asked to take the focus, and the reply
    // must end in 1. A failed check returns from this helper alone, though the test is still
    // marked as failed.
    void focus(const QString& widget)
    {
        QVERIFY(giveKeyboardTo(targetWindow));
        target.send("focus " + widget);
        QCOMPARE(target.take("focused " + widget), "focused " + widget + " 1");
    }

    // The target's clipboard as the target sees it: its text, then its image.
    QString clipboardContents()
    {
        // One command brings two replies. Joining them lets a single comparison cover both
        // formats.
        target.send(QStringLiteral("clipboard dump"));
        const QString text = target.take("clipboard text");
        return text + u'\n' + target.take("clipboard image");
    }

    void setField(const QString& text)
    {
        // Emptying the field has its own command and its own reply. Waiting for the reply makes
        // sure that the field has changed before the test goes on.
        target.send(text.isEmpty() ? QStringLiteral("clear") : "set " + text);
        QVERIFY(!target.take(text.isEmpty() ? "cleared" : "set").isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The session comes first because the platform given to the actor is built on it.
        accessibility = AtspiSession::start();
        QVERIFY(accessibility->isAvailable());
        cursor = std::make_shared<RecordingCursor>();
        actor = std::make_unique<SystemActor>(cursor, X11ActionPlatform::create(accessibility));
        QVERIFY(target.start(QStringLiteral(ACTION_TARGET)));
        // The reply has three words, and the second is the id of the window.
        const QStringList ready = target.take("ready ").split(u' ');
        QCOMPARE(ready.size(), 3);
        targetWindow = ready[1];
        // The target can report ready before its window is able to take the focus, hence the
        // retries.
        QTRY_VERIFY_WITH_TIMEOUT(giveKeyboardTo(targetWindow), 10000);
    }

    void cleanupTestCase()
    {
        // The target is asked to leave by itself and gets five seconds to do so.
        target.send(QStringLiteral("quit"));
        target.process().waitForFinished(5000);
    }

    // The field is empty and writable, so the ladder takes its first rung. The actor says it read
    // the text back; the target is asked as well, so the claim is not checked against itself.
    void typingByTheValueWriteRung()
    {
        setField({});
        focus("field");
        const QString text = QStringLiteral("héllo ✓ 日本");
        QCOMPARE(actor->insertTextIntoFocusedField(text), ActionOutcome::done(wrote(10)));
        QCOMPARE(fieldText(), text);
    }

    void typingByKeyEvents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("beyond the keyboard") << QStringLiteral("héllo ✓ 日本") << 10;
        QTest::newRow("shifted and plain") << QStringLiteral("Hello, World! ~ 1+2=3 \"quoted\"") << 30;
        // 24 different letters, 8 times over, make 192 characters. As each letter comes back again
        // and again, one that is mapped wrongly on a later round shows in the comparison.
        QTest::newRow("more spare keys than there are")
            << QStringLiteral("αβγδεζηθικλμνξοπρστυφχψω").repeated(8) << 192;
    }
    void typingByKeyEvents()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        setField({});
        focus("field");
        // typeText sends keys even though the empty field would accept a direct write, which is
        // what the outcome's wording confirms.
        QCOMPARE(actor->typeText(text), ActionOutcome::done(QStringLiteral("typed %1 chars").arg(count)));
        // The outcome says that the events were sent; the target handles them in its own time, so
        // its text is polled.
        QTRY_COMPARE(fieldText(), text);
    }

    void aPasteLandsAndTheClipboardComesBack()
    {
        // Text and an image together, so that putting back the text alone would be noticed.
        target.send(QStringLiteral("clipboard text-and-image earlier"));
        QVERIFY(!target.take("clipboard set").isEmpty());
        // A field with text in it moves the ladder from the direct write to the paste. The result
        // "abcpasted ✓" then shows an insertion, where a replacement would have left "pasted ✓".
        setField(QStringLiteral("abc"));
        focus("field");
        QCOMPARE(actor->insertTextIntoFocusedField(QStringLiteral("pasted ✓")),
            ActionOutcome::done("pasted 8 chars into the focused field. Your clipboard is back as it was"));
        QTRY_COMPARE(fieldText(), QStringLiteral("abcpasted ✓"));
        // Qt keeps the format list of a clipboard it does not own until an X event tells it the owner changed,
        // and that event may be handled after our next command, which comes another way: until then the target
        // offers the formats of the pasted text, though it reads their data afresh.
        QTRY_COMPARE(clipboardContents(), QStringLiteral("clipboard text \"earlier\"\nclipboard image 16x16 #ff0000"));
    }

    void aButtonIsPressedThroughAccessibility()
    {
        focus("field");
        // Kept to show that a press through accessibility leaves the real pointer where it was,
        // although the recorded cursor is shown and moved to the button.
        const QPoint pointer = probe.pointerPosition().value().toPoint();
        const QRect button = geometry("button");
        const QPoint center = button.center();
        const ActionOutcome outcome = actor->clickAt(center.x(), center.y());
        QCOMPARE(outcome,
            ActionOutcome::done(QStringLiteral("pressed the control on 'Press me' at (%1, %2) — the app reported the "
                                               "press succeeded")
                                    .arg(center.x())
                                    .arg(center.y())));
        QVERIFY(!target.take("button pressed").isEmpty());
        QCOMPARE(probe.pointerPosition().value().toPoint(), pointer);
        // Just the last two calls, because earlier tests have added theirs to the same list.
        QCOMPARE(cursor->calls().mid(cursor->calls().size() - 2),
            (QStringList {"show", QStringLiteral("move %1 %2").arg(center.x()).arg(center.y())}));
    }

    // Qt carries out a press a moment later (it animates the click), so what changed may not show yet.
    void aCheckBoxIsPressedOnAndOff()
    {
        // On the box and its label, which take up only the left of the widget.
        const QRect check = geometry("check");
        // 20 pixels in from the left edge; the centre of the widget could fall to the right of its
        // label.
        const QPoint point(check.left() + 20, check.center().y());
        const QString pressed = QStringLiteral("pressed the control on 'Remember' at (%1, %2) — the app reported the "
                                               "press succeeded")
                                    .arg(point.x())
                                    .arg(point.y());
        // Compared by its beginning because more may follow the sentence about the press.
        QVERIFY(actor->clickAt(point.x(), point.y()).detail.startsWith(pressed));
        // Waiting for the first change before clicking again keeps the two presses apart: the box
        // goes to 1, then back to 0.
        QCOMPARE(target.take("check "), QStringLiteral("check 1"));
        QVERIFY(actor->clickAt(point.x(), point.y()).detail.startsWith(pressed));
        QCOMPARE(target.take("check "), QStringLiteral("check 0"));
    }

    void aClickAndAScrollReachTheTarget()
    {
        const QPoint pointer = probe.pointerPosition().value().toPoint();
        const QRect pad = geometry("pad");
        const QPoint center = pad.center();
        // Drops what the target reported earlier, so that the next mouse press is the one made
        // here.
        target.clear();
        // The pad gets a real click, as "clicked" instead of "pressed the control" shows. The
        // extra 0.7 must be cut off, not rounded: with a centre at 89, 89.7 is reported and
        // delivered as 89.
        QCOMPARE(actor->clickAt(center.x() + 0.7, center.y()),
            ActionOutcome::done(QStringLiteral("clicked at (%1, %2)").arg(center.x()).arg(center.y())));
        // The target reports positions within the pad, so the pad's corner is subtracted from the
        // screen position.
        QCOMPARE(target.take("mouse press"),
            QStringLiteral("mouse press 1 %1 %2").arg(center.x() - pad.x()).arg(center.y() - pad.y()));
        // A synthesised click has to move the pointer, so this checks that it was put back.
        QCOMPARE(probe.pointerPosition().value().toPoint(), pointer);

        // An amount of 3 arrives as three separate wheel events of one notch each, and 120 is Qt's
        // value for a notch. Down is negative.
        QCOMPARE(actor->scrollAt(center.x(), center.y(), "down", 3),
            ActionOutcome::done(QStringLiteral("scrolled down at (%1, %2)").arg(center.x()).arg(center.y())));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(target.take("wheel"), QStringLiteral("wheel -120"));
        // The smallest int has no positive counterpart, so simply negating it would overflow. The
        // direction comes from the word "up", not from the sign, and at least 100 notches arrive.
        QVERIFY(actor->scrollAt(center.x(), center.y(), "up", std::numeric_limits<int>::min()).ok);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(target.take("wheel"), QStringLiteral("wheel 120"));
        QCOMPARE(probe.pointerPosition().value().toPoint(), pointer);
    }

    void keyCombinations_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("received");
        // Mac names for keys are accepted and land on their counterparts here: cmd becomes Ctrl,
        // option becomes Alt and delete becomes Backspace.
        QTest::newRow("cmd is Ctrl") << "cmd+shift+t"
                                     << "key T mods ctrl+shift";
        // Spaces around the plus and the case of the names do not matter. The capital A adds no
        // Shift: the target sees Ctrl alone.
        QTest::newRow("ctrl") << "Ctrl + A"
                              << "key A mods ctrl";
        QTest::newRow("option is Alt") << "option+a"
                                       << "key A mods alt";
        QTest::newRow("return") << "return"
                                << "key Return mods none";
        QTest::newRow("escape") << "ESC"
                                << "key Esc mods none";
        QTest::newRow("delete is BackSpace") << "delete"
                                             << "key Backspace mods none";
        QTest::newRow("arrow") << "shift+left"
                               << "key Left mods shift";
        QTest::newRow("digit") << "cmd+1"
                               << "key 1 mods ctrl";
    }
    void keyCombinations()
    {
        QFETCH(QString, combo);
        QFETCH(QString, received);
        // The pad takes the keyboard so that the keys are reported instead of editing the field;
        // reports left from an earlier row are then dropped.
        focus("pad");
        target.clear();
        // The outcome repeats the combination as it was written, for example "pressed Ctrl + A",
        // not its normalised form.
        QCOMPARE(actor->pressKey(combo), ActionOutcome::done("pressed " + combo));
        QCOMPARE(target.take("key "), received);
    }

    void capturedScreenIsAPngOfTheScreensSize()
    {
        const auto png = actor->captureScreen();
        QVERIFY(png);
        // The first four bytes of the PNG signature. The hex escape ends before P, which is not a
        // hex digit.
        QVERIFY(png->startsWith("\x89PNG"));
        // The test display must be 1280 by 800 for this to hold.
        QCOMPARE(QImage::fromData(*png, "PNG").size(), QSize(1280, 800));
        // The cursor is hidden before the capture and brought back after it, in that order, so it
        // does not appear in the picture.
        QCOMPARE(cursor->calls().mid(cursor->calls().size() - 2),
            (QStringList {"hiddenForCapture 1", "hiddenForCapture 0"}));
    }

    void screenTextComesFromTheFocusedWindowButNeverItsPasswords()
    {
        setField(QStringLiteral("findable text"));
        focus("field");
        const QString text = actor->readScreenText(5000);
        // Each piece of text stands on its own line, which is why the expected strings end in a
        // line break.
        QVERIFY2(text.contains(QStringLiteral("findable text\n")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Press me\n")));
        QVERIFY(text.contains(QStringLiteral("Screen text probe\n")));
        QVERIFY(!text.contains(QStringLiteral("hunter2")));
        // The limit counts characters and may cut a word: 5 leaves "zorvi".
        QCOMPARE(actor->readScreenText(5), QStringLiteral("zorvi"));
    }

    void aPasswordFieldIsNeitherReadNorWritten()
    {
        focus("password");
        // Not writable and not readable: the ladder goes to the clipboard, never to a direct write.
        const ActionOutcome outcome = actor->insertTextIntoFocusedField(QStringLiteral("x"));
        // The beginning is enough to tell which rung was used; what follows concerns the
        // clipboard.
        QVERIFY2(outcome.detail.startsWith(QStringLiteral("pasted 1 chars")), qPrintable(outcome.detail));
    }

    void typingIsRefusedWhileXtermHasTheKeyboard()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("typed"));
        QProcess xterm;
        // cat copies whatever is typed into the terminal to a file, which is how the test finds
        // out what really arrived.
        xterm.start(QStringLiteral("xterm"), {"-title", "ZorvikXterm", "-e", "sh", "-c", "cat > " + file});
        QVERIFY(xterm.waitForStarted());
        const QString window = findWindow(QStringLiteral("ZorvikXterm"));
        QVERIFY(!window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(giveKeyboardTo(window), 10000);

        const QString refusal = QStringLiteral("won't type into XTerm — do that one yourself");
        QStringList log;
        // The guard asks this for the frontmost application, separately from the actor's own look
        // at the focused window. The two are checked one after the other.
        X11WindowSystem windows;
        GuardedActor guarded(
            std::make_unique<SystemActor>(cursor, X11ActionPlatform::create(accessibility)), SafetyGuard(),
            [&] { return windows.frontmostApp(); }, [&](const QString& line) { log.append(line); });
        // The guarded actor answers with a request for confirmation, not a failure, and writes one
        // line to the log.
        QCOMPARE(guarded.typeText(QStringLiteral("echo typed")), ActionOutcome::confirm(refusal));
        QCOMPARE(log, QStringList {"BLOCKED typing → " + refusal});
        // The actor itself looks at the window holding the keyboard when it posts, whatever it was told.
        QCOMPARE(actor->typeText(QStringLiteral("echo typed")), ActionOutcome::confirm(refusal));
        QCOMPARE(actor->pressKey(QStringLiteral("return")), ActionOutcome::confirm(refusal));
        QCOMPARE(actor->insertTextIntoFocusedField(QStringLiteral("echo typed")), ActionOutcome::confirm(refusal));

        // What reaches the terminal from now on lands after anything that might have been typed before.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "sentinel"}), 0);
        // The terminal hands cat its input a line at a time, so the file stays empty until Return
        // is pressed.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"key", "Return"}), 0);
        // The file is opened anew on each try because cat fills it at some later moment. The exact
        // match proves that neither "echo typed" nor a stray Return came before the sentinel.
        QTRY_COMPARE(
            [&] {
                QFile typed(file);
                return typed.open(QIODevice::ReadOnly) ? typed.readAll() : QByteArray();
            }(),
            QByteArray("sentinel\n"));
        // cat would wait for input for ever, so the terminal is killed, and waited for before the
        // temporary directory goes away.
        xterm.kill();
        xterm.waitForFinished();
    }

    void aGtkEntryIsWrittenAndRead()
    {
        QProcess zenity;
        zenity.start(QStringLiteral("zenity"), {"--entry", "--title=GtkTarget", "--text=Prompt for GTK"});
        QVERIFY(zenity.waitForStarted());
        const QString window = findWindow(QStringLiteral("GtkTarget"));
        QVERIFY(!window.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(giveKeyboardTo(window), 10000);
        // Having the keyboard is not enough: the dialog must also have announced its focused entry
        // through accessibility, which can come later.
        QTRY_VERIFY_WITH_TIMEOUT(actor->focusedElement() != nullptr, 10000);
        QCOMPARE(actor->insertTextIntoFocusedField(QStringLiteral("gtk välue")), ActionOutcome::done(wrote(9)));
        const QString text = actor->readScreenText(5000);
        QVERIFY2(text.contains(QStringLiteral("gtk välue\n")) && text.contains(QStringLiteral("Prompt for GTK\n")),
            qPrintable(text));
        // Return accepts the dialog, and zenity prints the entry's value as it exits. That proves
        // the write reached the widget itself and not just what accessibility reports.
        QVERIFY(actor->pressKey(QStringLiteral("return")).ok);
        QVERIFY(zenity.waitForFinished(10000));
        QCOMPARE(zenity.readAllStandardOutput(), QByteArray("gtk välue\n"));
    }

    void badInputFailsWithItsSentence()
    {
        // Known contents, compared again at the end, so that one check covers the whole series of
        // rejected calls.
        setField(QStringLiteral("keep"));
        focus("field");
        QCOMPARE(actor->insertTextIntoFocusedField(QString()), ActionOutcome::failed("there is no text to type"));
        // typeText applies the length limit too, without going through the ladder's other rungs.
        // Only the start is compared, which leaves the estimated seconds to the ladder's own
        // tests.
        const ActionOutcome tooLong = actor->typeText(QString(100000, u'x'));
        QVERIFY(!tooLong.ok && tooLong.detail.startsWith(QStringLiteral("that is 100000 characters")));
        QCOMPARE(
            actor->pressKey(QStringLiteral("hyper+banana")), ActionOutcome::failed("unknown key combo 'hyper+banana'"));
        // NaN and 1e300 have no int value, and converting them would be undefined behaviour, so
        // they must be turned down before any conversion.
        QCOMPARE(actor->clickAt(std::nan(""), 10),
            ActionOutcome::failed("I won't click there — that point isn't a real screen position"));
        QCOMPARE(actor->scrollAt(1e300, 10, "down", 1),
            ActionOutcome::failed("I won't scroll there — that point isn't a real screen position"));
        // 5000 is an ordinary number but lies beyond the 1280 pixels of the screen, so it gets a
        // different sentence, one that names the point.
        QCOMPARE(actor->clickAt(5000, 10),
            ActionOutcome::failed("I can't click at (5000, 10) — that point is off the screen"));
        QCOMPARE(fieldText(), QStringLiteral("keep"));
    }

    void withoutAFocusedWindowNothingIsTyped()
    {
        auto x11 = X11Connection::open();
        QVERIFY(x11);
        // Takes the keyboard away from every window. The sync makes the server carry this out
        // before the actor, on another connection, asks who has the focus.
        xcb_set_input_focus(x11->raw(), XCB_INPUT_FOCUS_NONE, XCB_WINDOW_NONE, XCB_CURRENT_TIME);
        QVERIFY(x11->sync());
        const ActionOutcome none = ActionOutcome::failed("no window has the keyboard focus, so nothing was typed");
        QCOMPARE(actor->typeText(QStringLiteral("x")), none);
        // The target's field may still be writable, but without a focused window the text is not
        // written there either.
        QCOMPARE(actor->insertTextIntoFocusedField(QStringLiteral("x")), none);
        QCOMPARE(actor->pressKey(QStringLiteral("a")),
            ActionOutcome::failed("no window has the keyboard focus, so nothing was pressed"));
    }

    void anApplicationThatStopsAnsweringCostsBoundedTime()
    {
        // A second process is frozen so that the shared target keeps answering. Its button's
        // position and the keyboard focus are settled before the stop, since a stopped process can
        // give no reply.
        TargetProcess frozen;
        QVERIFY(frozen.start(QStringLiteral(ACTION_TARGET), {"700"}));
        const QStringList ready = frozen.take("ready ").split(u' ');
        QCOMPARE(ready.size(), 3);
        frozen.send(QStringLiteral("geometry button"));
        const QStringList parts = frozen.take("geometry button").split(u' ');
        QCOMPARE(parts.size(), 6);
        const QPoint button = QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt()).center();
        QTRY_VERIFY_WITH_TIMEOUT(giveKeyboardTo(ready[1]), 10000);
        ::kill(pid_t(frozen.pid()), SIGSTOP);

        QElapsedTimer timer;
        timer.start();
        // An application that does not answer yields empty text, not an error, and the waiting has
        // to end within six seconds.
        QCOMPARE(actor->readScreenText(100), QString());
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
        timer.restart();
        // Accessibility gets no answer, so the click falls back to the pointer: the outcome says
        // "clicked at", where a responsive button is reported as pressed.
        QCOMPARE(actor->clickAt(button.x(), button.y()),
            ActionOutcome::done(QStringLiteral("clicked at (%1, %2)").arg(button.x()).arg(button.y())));
        QVERIFY2(timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));

        ::kill(pid_t(frozen.pid()), SIGCONT);
        // The synthesised click was waiting for it.
        QVERIFY(!frozen.take("button pressed").isEmpty());
    }
};

// The test process needs no Qt GUI of its own; the windows belong to the helper processes.
QTEST_GUILESS_MAIN(X11ActionsTests)
#include "X11ActionsTests.moc"
