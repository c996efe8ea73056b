// SPDX-License-Identifier: Apache-2.0

#include "ActionOutcomePrinting.h"
#include "RecordingActor.h"
#include "ZorvikAction/ActionSequence.h"
#include "ZorvikAction/GuardedActor.h"
#include "ZorvikAction/SafetyGuard.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// Checks the rules that hold back typing, destructive keys and impossible coordinates, first on
// the guard alone and then on the guarded actor that applies them. A call on the guarded actor
// either comes back with a refusal or failure and never reaches the recording actor, or it is
// logged once and forwarded unchanged. The later tests run lists of such calls as a sequence and
// check what ends it: a refusal or a cancel does, a plain failure does not. The string declared
// here stands for a missing value in the tables.
const QString none = QStringLiteral("<none>");

// Turns a table cell back into an optional, so that a row can tell a missing name or sentence from
// an empty one.
std::optional<QString> given(const QString& value)
{
    return value == none ? std::nullopt : std::optional(value);
}

// A guarded actor over a recording one, with a settable frontmost application and a captured log.
struct Guarded {
    // Not owned here: the constructor hands the object to the actor's unique_ptr, and this pointer
    // stays valid for as long as `actor` lives. It must be declared before `actor`, because the
    // members are initialised in order of declaration and `actor` is built from it.
    RecordingActor* base;
    // Read through the callback at the time of each query, so a test may change it after
    // construction.
    std::optional<AppInfo> front;
    QStringList log;
    // Lets a test check that one action looks up the frontmost application once and not again for
    // the refusal's wording.
    int frontQueries = 0;
    GuardedActor actor;

    // Both callbacks capture `this`, so a Guarded has to stay where it was built. The fields they
    // use are declared before `actor` and therefore outlive it when the object is destroyed.
    explicit Guarded(std::optional<AppInfo> app = std::nullopt)
        : base(new RecordingActor)
        , front(std::move(app))
        , actor(
              std::unique_ptr<Acting>(base), SafetyGuard(),
              [this] {
                  ++frontQueries;
                  return front;
              },
              [this](const QString& line) { log.append(line); })
    {
    }
};

// A protected application, given as name, bundle identifier and process.
AppInfo iTerm()
{
    return {QStringLiteral("iTerm2"), QStringLiteral("com.googlecode.iterm2"), 77};
}

} // namespace

class SafetyGuardTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typingRefusal_data()
    {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sentence");
        // The refusal repeats the application's name as it was given, with no change of case.
        const auto refused = [](const QString& name) { return "won't type into " + name + " — do that one yourself"; };
        QTest::newRow("iTerm2") << "com.googlecode.iterm2"
                                << "iTerm2" << refused("iTerm2");
        // The name is enough when there is no identifier, and the protected word may be one of
        // several in it.
        QTest::newRow("name only matches") << none << "Keychain Notes" << refused("Keychain Notes");
        // The identifier is enough as well. With no name to repeat, the sentence falls back to a
        // general phrase.
        QTest::newRow("no name") << "com.apple.terminal" << none << refused("a protected app");
        QTest::newRow("xterm by WM_CLASS") << "xterm"
                                           << "XTerm" << refused("XTerm");
        QTest::newRow("gnome-terminal desktop id") << "org.gnome.Terminal"
                                                   << "Terminal" << refused("Terminal");
        QTest::newRow("konsole") << "org.kde.konsole"
                                 << "Konsole" << refused("Konsole");
        QTest::newRow("kitty") << "kitty"
                               << "kitty" << refused("kitty");
        QTest::newRow("urxvt") << "urxvt"
                               << "URxvt" << refused("URxvt");
        QTest::newRow("keepassxc") << "org.keepassxc.KeePassXC"
                                   << "KeePassXC" << refused("KeePassXC");
        QTest::newRow("bitwarden") << "bitwarden"
                                   << "Bitwarden" << refused("Bitwarden");
        QTest::newRow("seahorse") << "org.gnome.seahorse.Application"
                                  << "Passwords and Keys" << refused("Passwords and Keys");
        QTest::newRow("unrelated") << "org.example.notes"
                                   << "Notes" << none;
        // Nothing at all in front refuses nothing. That differs from the last row, where there is
        // a window but its name is only "?".
        QTest::newRow("nothing frontmost") << none << none << none;
        // Whole names: a protected name inside another word is not that application.
        QTest::newRow("foot inside a word") << "org.example.football"
                                            << "Football Manager" << none;
        QTest::newRow("st inside a word") << "org.example.stopwatch"
                                          << "Stopwatch" << none;
        QTest::newRow("kitty inside a word") << "kittyland"
                                             << "Kittyland" << none;
        QTest::newRow("foot itself") << "foot"
                                     << "foot" << refused("foot");
        // A suffix set off by a hyphen still leaves "st" a whole word, unlike the "st" that begins
        // "Stopwatch".
        QTest::newRow("st by WM_CLASS") << "st-256color"
                                        << "st-256color" << refused("st-256color");
        QTest::newRow("sakura") << "sakura"
                                << "Sakura" << refused("Sakura");
        QTest::newRow("ghostty") << "com.mitchellh.ghostty"
                                 << "Ghostty" << refused("Ghostty");
        QTest::newRow("Ptyxis") << "org.gnome.Ptyxis"
                                << "Ptyxis" << refused("Ptyxis");
        QTest::newRow("Black Box") << "com.raggesilver.BlackBox"
                                   << "Black Box" << refused("Black Box");
        QTest::newRow("1Password by maker") << "com.agilebits.onepassword7"
                                            << "1Password 7" << refused("1Password 7");
        // A window that tells nothing of its application might be any of them.
        QTest::newRow("unidentified") << none << "?"
                                      << "won't type into a window whose app I can't tell — do that one yourself";
    }
    void typingRefusal()
    {
        QFETCH(QString, bundleID);
        QFETCH(QString, name);
        QFETCH(QString, sentence);
        QCOMPARE(SafetyGuard().refuseTyping(given(bundleID), given(name)), given(sentence));
    }

    // The key test reads the keys and modifiers, not the spelling; "cmd" is Ctrl on Linux.
    void destructiveKeys_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<bool>("destructive");
        // These spellings must come out alike: the order of the parts, letter case, spaces and
        // tabs, doubled or trailing plus signs and unknown words such as "foo" make no difference.
        // Shift added to cmd+q or cmd+delete does not make it harmless.
        const char* confirmed[] = {"cmd+q", "command+q", "q+cmd", "Cmd + Q", "cmd++q", "cmd+\tq", "CMD+Q+", "ctrl+q",
            "control+q", "cmd+shift+q", "shift+command+q", "cmd+delete", "cmd+backspace", "cmd+shift+delete", "alt+f4",
            "option+F4", "opt + f4", "ctrl+alt+delete", "control+option+backspace", "alt+ctrl+Delete", "cmd+alt+delete",
            "cmd+foo+q"};
        // The combination doubles as the row's name, so a failure shows which spelling broke.
        for (const char* combo : confirmed)
            QTest::newRow(combo) << QString::fromUtf8(combo) << true;
        // Near misses that must go through. With two keys the later one counts, so "cmd+q+w" is
        // read as cmd+w. Extra modifiers can also make a different combination: option takes cmd+q
        // off the list, and shift does the same for ctrl+alt+delete.
        const char* passed[] = {"cmd+w", "cmd+a", "q", "f4", "alt+f5", "cmd+option+q", "ctrl+alt+shift+delete",
            "shift+delete", "cmd+q+w", "+", "cmd", "return"};
        for (const char* combo : passed)
            QTest::newRow(combo) << QString::fromUtf8(combo) << false;
    }
    void destructiveKeys()
    {
        QFETCH(QString, combo);
        QFETCH(bool, destructive);
        const auto sentence = SafetyGuard().confirmKey(combo);
        QCOMPARE(sentence.has_value(), destructive);
        // The sentence quotes the combination as it was written, not in a tidied form.
        if (destructive)
            QCOMPARE(*sentence, combo + " is destructive — confirm before I press it");
    }

    void irreversibleVerbs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("send") << "Send the report"
                              << "\"Send the report\" is irreversible — confirm before I do it";
        // Verbs are found inside longer words, so "Repayment" is caught by "pay". This is looser
        // than the whole-word match used for application names.
        QTest::newRow("pay inside a word") << "Repayment plan"
                                           << "\"Repayment plan\" is irreversible — confirm before I do it";
        // The letters of "display" run p-l-a-y, so "pay" does not occur in it.
        QTest::newRow("no verb inside") << "display settings" << none;
        QTest::newRow("harmless") << "open settings" << none;
    }
    void irreversibleVerbs()
    {
        QFETCH(QString, text);
        QFETCH(QString, sentence);
        QCOMPARE(SafetyGuard().confirmVerb(text), given(sentence));
    }

    void typingIntoAProtectedAppIsHeldBack_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("insert") << "insert";
        QTest::newRow("paste") << "paste";
        QTest::newRow("type") << "type";
        QTest::newRow("key") << "key";
    }
    void typingIntoAProtectedAppIsHeldBack()
    {
        QFETCH(QString, operation);
        Guarded guarded(iTerm());
        // "return" is not a destructive key, so in the key row it is the application in front that
        // causes the refusal and not the key.
        const QString text = QStringLiteral("return");
        const ActionOutcome outcome = operation == "insert" ? guarded.actor.insertTextIntoFocusedField(text)
            : operation == "paste"                          ? guarded.actor.pasteViaClipboard(text)
            : operation == "type"                           ? guarded.actor.typeText(text)
                                                            : guarded.actor.pressKey(text);
        const QString sentence = QStringLiteral("won't type into iTerm2 — do that one yourself");
        QCOMPARE(outcome, ActionOutcome::confirm(sentence));
        // The log says "typing" for a key press and a paste as well, since all four operations go
        // through the same application check.
        QCOMPARE(guarded.log, QStringList {"BLOCKED typing → " + sentence});
        QVERIFY(guarded.base->calls().isEmpty());
        // One query per action means that the decision and its wording rest on the same answer.
        QCOMPARE(guarded.frontQueries, 1);
    }

    void destructiveKeyIsCheckedBeforeTheProtectedApp()
    {
        // Both rules apply here: the key is destructive and the application is protected. The
        // expected sentence is the one about the key, which fixes the order of the two checks.
        Guarded guarded(iTerm());
        const QString sentence = QStringLiteral("Cmd + Q is destructive — confirm before I press it");
        QCOMPARE(guarded.actor.pressKey(QStringLiteral("Cmd + Q")), ActionOutcome::confirm(sentence));
        QCOMPARE(guarded.log, QStringList {"CONFIRM key → " + sentence});
        QVERIFY(guarded.base->calls().isEmpty());
    }

    void passingCallsLogOneLineAndForward_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("forwarded");
        // The log gives the length and not the text, so what is typed does not end up in it.
        // "héllo" counts as 5 although it takes 6 bytes in UTF-8.
        QTest::newRow("insert") << "insert"
                                << "insertText 5 chars"
                                << "insertTextIntoFocusedField héllo";
        QTest::newRow("paste") << "paste"
                               << "paste 5 chars"
                               << "pasteViaClipboard héllo";
        QTest::newRow("type") << "type"
                              << "type 5 chars"
                              << "typeText héllo";
        QTest::newRow("key") << "key"
                             << "pressKey cmd+shift+t"
                             << "pressKey cmd+shift+t";
        // The log cuts coordinates towards zero, so -3.2 is written as -3, while the actor below
        // receives the full values.
        QTest::newRow("move") << "move"
                              << "moveCursor → (10,-3)"
                              << "moveCursor 10.7 -3.2";
        QTest::newRow("click") << "click"
                               << "clickAt (640,-12)"
                               << "clickAt 640.9 -12.5";
        QTest::newRow("scroll") << "scroll"
                                << "scrollAt (5,6) Down 3"
                                << "scrollAt 5 6 Down 3";
        QTest::newRow("capture") << "capture"
                                 << "captureScreen"
                                 << "captureScreen";
        // The limit of 80 is passed on but is not part of the log line.
        QTest::newRow("text") << "text"
                              << "readScreenText"
                              << "readScreenText 80";
    }
    void passingCallsLogOneLineAndForward()
    {
        QFETCH(QString, operation);
        QFETCH(QString, line);
        QFETCH(QString, forwarded);
        // An ordinary application without an identifier: its name alone must not lead to a
        // refusal.
        Guarded guarded(AppInfo {QStringLiteral("Notes"), std::nullopt, 5});
        const QString text = QStringLiteral("h\u00e9llo");
        // Each branch also checks that the answer of the actor below comes back unchanged.
        if (operation == "insert")
            QCOMPARE(guarded.actor.insertTextIntoFocusedField(text), guarded.base->answer);
        else if (operation == "paste")
            QCOMPARE(guarded.actor.pasteViaClipboard(text), guarded.base->answer);
        else if (operation == "type")
            QCOMPARE(guarded.actor.typeText(text), guarded.base->answer);
        else if (operation == "key")
            QCOMPARE(guarded.actor.pressKey(QStringLiteral("cmd+shift+t")), guarded.base->answer);
        else if (operation == "move")
            QCOMPARE(guarded.actor.moveCursor(10.7, -3.2), guarded.base->answer);
        else if (operation == "click")
            QCOMPARE(guarded.actor.clickAt(640.9, -12.5), guarded.base->answer);
        else if (operation == "scroll")
            QCOMPARE(guarded.actor.scrollAt(5, 6, QStringLiteral("Down"), 3), guarded.base->answer);
        else if (operation == "capture")
            QCOMPARE(guarded.actor.captureScreen(), QByteArray("png"));
        else
            QCOMPARE(guarded.actor.readScreenText(80), QStringLiteral("text"));
        // Comparing whole lists also rules out a second log line or a call that is forwarded
        // twice.
        QCOMPARE(guarded.log, QStringList {line});
        QCOMPARE(guarded.base->calls(), QStringList {forwarded});
    }

    void countsAreCharactersAsTheUserSeesThem()
    {
        Guarded guarded;
        // The family is three emoji held together by joiners, 8 UTF-16 units in all, and the
        // accented e is 2 more. A reader sees two characters, so the count must be 2 and not 10.
        guarded.actor.typeText(QStringLiteral("👨‍👩‍👧e\u0301"));
        QCOMPARE(guarded.log, QStringList {"type 2 chars"});
    }

    void noFrontmostApplicationRefusesNothing()
    {
        // With no application given, the front query returns nothing. The guard has nothing to
        // match against and lets the typing through.
        Guarded guarded;
        QVERIFY(guarded.actor.typeText(QStringLiteral("hi")).ok);
        QCOMPARE(guarded.base->calls(), QStringList {"typeText hi"});
    }

    void unusableCoordinatesNeverReachTheActor_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<QString>("sentence");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const QString tail = QStringLiteral(" there — that point isn't a real screen position");
        QTest::newRow("click NaN") << "clickAt" << nan << 1.0 << "I won't click" + tail;
        QTest::newRow("click -inf") << "clickAt" << 1.0 << -inf << "I won't click" + tail;
        QTest::newRow("move 1e300") << "moveCursor" << 1e300 << 1.0 << "I won't move my cursor" + tail;
        // 2^63 is one more than the largest 64-bit signed integer, so it could not be written as a
        // whole number in the log or a sentence. It is the exact upper limit of what gets refused.
        QTest::newRow("move 2^63") << "moveCursor" << 9223372036854775808.0 << 0.0 << "I won't move my cursor" + tail;
        QTest::newRow("scroll inf") << "scrollAt" << inf << inf << "I won't scroll" + tail;
    }
    void unusableCoordinatesNeverReachTheActor()
    {
        QFETCH(QString, operation);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(QString, sentence);
        Guarded guarded;
        const ActionOutcome outcome = operation == "clickAt" ? guarded.actor.clickAt(x, y)
            : operation == "moveCursor"                      ? guarded.actor.moveCursor(x, y)
                                                             : guarded.actor.scrollAt(x, y, QStringLiteral("up"), 1);
        QCOMPARE(outcome, ActionOutcome::failed(sentence));
        // The log names the method while the sentence uses everyday words for it, so the table
        // carries the method name as the operation.
        QCOMPARE(guarded.log, QStringList {"FAILED " + operation + " → " + sentence});
        QVERIFY(guarded.base->calls().isEmpty());
    }

    void theMostNegativeWritableCoordinateIsLogged()
    {
        Guarded guarded;
        // -2^63 is the lowest 64-bit signed integer and a double holds it exactly, so it is still
        // accepted, unlike 2^63 on the other side. The 0.99 is cut to 0.
        guarded.actor.clickAt(-9223372036854775808.0, 0.99);
        QCOMPARE(guarded.log, QStringList {"clickAt (-9223372036854775808,0)"});
    }

    void brainTextCannotForgeALogLine()
    {
        Guarded guarded;
        // The line break would otherwise start a second line that looks like a real log entry. The
        // log must show it as a backslash and an n, and a carriage return likewise.
        guarded.actor.pressKey(QStringLiteral("a\n[action] pressKey cmd+q"));
        guarded.actor.scrollAt(1, 2, QStringLiteral("up\r\n[action] x"), 1);
        QCOMPARE(
            guarded.log, (QStringList {"pressKey a\\n[action] pressKey cmd+q", "scrollAt (1,2) up\\r\\n[action] x 1"}));
        // The actor still gets the text as it came.
        QCOMPARE(guarded.base->calls().first(), QStringLiteral("pressKey a\n[action] pressKey cmd+q"));
    }

    void aWindowNameCannotForgeALogLine()
    {
        // The protected name comes before the line break, so it is still recognised and the
        // refusal quotes the whole name. That is how the break could get into the log through the
        // sentence, and not through the typed text.
        Guarded guarded(AppInfo {QStringLiteral("xterm\n[action] type 3 chars"), std::nullopt, 9});
        const ActionOutcome outcome = guarded.actor.typeText(QStringLiteral("hi"));
        QVERIFY(outcome.needsConfirmation);
        QCOMPARE(guarded.log.size(), 1);
        QVERIFY(!guarded.log.first().contains(u'\n'));
    }

    void anEngineWithoutScrollingSaysSo()
    {
        RecordingActor actor;
        // With scrolling switched off, the call has to answer with a failure and not with a
        // success that did nothing.
        actor.scrolls = false;
        QCOMPARE(actor.scrollAt(1, 2, QStringLiteral("down"), 3),
            ActionOutcome::failed(QStringLiteral("this engine can't scroll")));
    }

    void aHeldBackActionEndsItsReply()
    {
        Guarded guarded(AppInfo {QStringLiteral("Notes"), std::nullopt, 5});
        // Sets what the recording actor answers to forwarded calls. The click therefore fails,
        // while the key press after it is stopped by the guard before it gets that far.
        guarded.base->answer = ActionOutcome::failed(QStringLiteral("no event source"));
        const auto result = ActionSequence::run(guarded.actor,
            {
                [](Acting& a) { return a.clickAt(10, 10); }, // fails, the run goes on
                [](Acting& a) { return a.pressKey(QStringLiteral("cmd+q")); }, // held back
                [](Acting& a) { return a.typeText(QStringLiteral("bye")); },
                [](Acting& a) { return a.pressKey(QStringLiteral("return")); },
            });
        // The failed click and the refused key make two outcomes. The refusal ends the run, so the
        // two steps after it are skipped, and the recording actor has seen nothing but the click.
        QCOMPARE(result.outcomes.size(), std::size_t(2));
        QCOMPARE(result.refusal, QStringLiteral("cmd+q is destructive — confirm before I press it"));
        QCOMPARE(result.skipped, 2);
        QCOMPARE(guarded.base->calls(), QStringList {"clickAt 10 10"});
    }

    // What the user hears of a run: the refusal that ended it, else the first failure, else nothing.
    void whatARunTells()
    {
        RecordingActor actor;
        // The reason is captured by value because the returned step is run after the call that
        // made it has ended.
        const auto fails = [](const QString& why) { return [why](Acting&) { return ActionOutcome::failed(why); }; };
        const ActionSequence::Step works = [](Acting& a) { return a.pressKey(QStringLiteral("return")); };
        const ActionSequence::Step refused
            = [](Acting&) { return ActionOutcome::confirm(QStringLiteral("not there")); };
        QCOMPARE(ActionSequence::run(actor, {works, works}).told(), std::nullopt);
        // Of two failures the earlier one is told.
        QCOMPARE(ActionSequence::run(actor, {works, fails("no window has the keyboard focus"), fails("later")}).told(),
            QStringLiteral("no window has the keyboard focus"));
        // The refusal comes second but is told in place of the failure before it.
        QCOMPARE(ActionSequence::run(actor, {fails("first"), refused, works}).told(), QStringLiteral("not there"));
    }

    // Cancelling stops the run before its next step; the steps run on a thread of their own.
    void aRunStopsWhenCancelled()
    {
        RecordingActor actor;
        // Copies of a token share one state: the step below cancels its own copy, and the run sees
        // that through the one passed to it.
        const CancelToken token;
        std::vector<ActionSequence::Step> steps(10, [](Acting& a) { return a.pressKey(QStringLiteral("return")); });
        // The step that cancels still completes and is counted. Steps 0 to 3 give 4 outcomes, and
        // the remaining 6 of the 10 are skipped.
        steps[3] = [token](Acting& a) {
            token.cancel();
            return a.pressKey(QStringLiteral("tab"));
        };
        const auto result = ActionSequence::run(actor, steps, token);
        QVERIFY(result.interrupted);
        QCOMPARE(result.outcomes.size(), std::size_t(4));
        QCOMPARE(result.skipped, 6);

        // The background run takes shared ownership, so the actor cannot vanish while a step is
        // still using it.
        const auto shared = std::make_shared<RecordingActor>();
        std::thread::id ranOn;
        // Capturing by reference works here because the test waits for the run to finish before
        // `ranOn` is read or goes out of scope.
        auto future = ActionSequence::start(shared, {[&](Acting& a) {
            ranOn = std::this_thread::get_id();
            return a.typeText(QStringLiteral("x"));
        }},
            {});
        future.waitForFinished();
        QCOMPARE(future.result().outcomes.size(), std::size_t(1));
        QVERIFY(ranOn != std::this_thread::get_id());
    }

    void aRunWithoutRefusalsDoesEverything()
    {
        RecordingActor actor;
        const auto result = ActionSequence::run(actor,
            {[](Acting& a) { return a.typeText(QStringLiteral("a")); },
                [](Acting& a) { return a.pressKey(QStringLiteral("return")); }});
        QCOMPARE(result.outcomes.size(), std::size_t(2));
        // No refusal together with a skipped count of 0 is how a complete run shows itself.
        QVERIFY(!result.refusal);
        QCOMPARE(result.skipped, 0);
    }
};

QTEST_GUILESS_MAIN(SafetyGuardTests)
#include "SafetyGuardTests.moc"
