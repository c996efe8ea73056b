// SPDX-License-Identifier: Apache-2.0

// The desktop perceiver on a real desktop: a Qt window of a helper process and GTK dialogs (zenity), read
// through X11 and AT-SPI. No window manager runs, so the tests give windows the keyboard themselves.
#include "TargetProcess.h"
#include "ZorvikContext/ContextEngine.h"
#include "ZorvikContext/linux/SystemPerceiver.h"
#include "ZorvikContext/linux/X11AppActivations.h"
#include "ZorvikPlatform/linux/X11Connection.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTest>

#include <csignal>

namespace {

// Drives real windows through xdotool, a helper process and zenity, then checks what
// SystemPerceiver and ContextEngine report about them. The helper is started once in initTestCase
// and shared by the tests, together with one accessibility session and one perceiver, so a test
// first sets up the text and focus it relies on. Commands that change the helper are followed by a
// wait for its answering line, and only then is the desktop read. Zenity dialogs live no longer
// than the test that opens them.
bool giveKeyboardTo(const QString& window)
{
    return QProcess::execute(QStringLiteral("xdotool"), {"windowfocus", "--sync", window}) == 0;
}

// With --sync, xdotool waits until a visible window matches, so the 15 second limit is what ends
// the search for a window that never appears. It prints one window id per line and the first is
// taken. An empty string means no window was found in time.
QString findWindow(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name", title});
    if (!search.waitForFinished(15000))
        return {};
    return QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
}

// A zenity dialog, ended with the test.
struct Dialog {
    QProcess process;
    QString window;

    // True only once the dialog's window is visible. The window is looked up by its title, so
    // `title` has to match the --title given in `arguments`.
    bool open(const QStringList& arguments, const QString& title)
    {
        process.start(QStringLiteral("zenity"), arguments);
        if (!process.waitForStarted())
            return false;
        window = findWindow(title);
        return !window.isEmpty();
    }
    // Also runs when a failed check returns early from a test, so no dialog stays behind to hold
    // the keyboard during the next one.
    ~Dialog()
    {
        process.kill();
        process.waitForFinished();
    }
};

} // namespace

class SystemPerceiverTests : public QObject {
    Q_OBJECT

    std::shared_ptr<AtspiSession> accessibility;
    // Used for direct reads. A ContextEngine takes ownership of its perceiver, so tests of the
    // engine build another one on the same accessibility session.
    std::unique_ptr<SystemPerceiver> perceiver;
    TargetProcess target;
    // The X window id as text, the form xdotool takes; it is converted to a number where XCB needs
    // it.
    QString targetWindow;

    // Sends one line and waits for the line that acknowledges it, so the helper has handled the
    // command before anything is read. A failed check here fails the test but returns only from
    // this function; the calling test runs on.
    void command(const QString& line, const QString& answer)
    {
        target.send(line);
        QVERIFY2(!target.take(answer).isEmpty(), qPrintable(line));
    }

    // Two steps, in this order: the window gets the X keyboard focus, then the widget gets the
    // focus inside the window. The answer has to end in 1, as in "focused field 1".
    void focus(const QString& widget)
    {
        QVERIFY(giveKeyboardTo(targetWindow));
        target.send("focus " + widget);
        QCOMPARE(target.take("focused " + widget), "focused " + widget + " 1");
    }

private Q_SLOTS:
    // If a check fails here, Qt Test runs none of the test functions, so they can rely on the
    // session, the perceiver and the helper being there.
    void initTestCase()
    {
        accessibility = AtspiSession::start();
        QVERIFY(accessibility->isAvailable());
        perceiver = std::make_unique<SystemPerceiver>(accessibility);
        QVERIFY(target.start(QStringLiteral(ACTION_TARGET)));
        // The helper's first line has three parts separated by spaces; the second is its window
        // id.
        const QStringList ready = target.take("ready ").split(u' ');
        QCOMPARE(ready.size(), 3);
        targetWindow = ready[1];
        // The window may not be able to take the focus yet when the helper says it is ready, so
        // this is tried again for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(giveKeyboardTo(targetWindow), 10000);
    }

    void cleanupTestCase()
    {
        target.send(QStringLiteral("quit"));
        target.process().waitForFinished(5000);
    }

    void theFrontmostApplicationAndItsWindow()
    {
        focus("field");
        // The braced value sits in parentheses because the macro would otherwise split it at its
        // commas.
        QCOMPARE(perceiver->permissions(), (PermissionStatus {true, true}));
        const auto app = perceiver->frontApp();
        QVERIFY(app);
        QCOMPARE(app->pid, qint32(target.pid()));
        QCOMPARE(app->name, QStringLiteral("zorvik-action-target"));
        QCOMPARE(app->bundleID, QStringLiteral("zorvik-action-target"));
        const auto window = perceiver->window(app->pid);
        QVERIFY(window);
        QCOMPARE(window->title, QStringLiteral("ActionTarget"));
        // The window is found and has a title, yet no frame is reported for it.
        QVERIFY(!window->frame);
        // A process id other than that of the application in front gives no window at all.
        QVERIFY(!perceiver->window(app->pid + 100000));
    }

    void theFocusedFieldItsTextAndItsSelection()
    {
        command("set hello world", "set");
        command("placeholder Search here", "placeholder set");
        focus("field");
        // Start 9, length 2: in "hello world" the l is at 9 and the d at 10, hence the text "ld"
        // and the range {9, 2} below.
        command("select 9 2", "selected");
        const auto focused = perceiver->focus();
        QVERIFY(focused);
        QCOMPARE(focused->role, QStringLiteral("AXTextField"));
        QVERIFY(focused->isEditableText);
        QCOMPARE(focused->value, QStringLiteral("hello world"));
        QCOMPARE(focused->placeholder, QStringLiteral("Search here"));
        const auto selection = perceiver->selection();
        QVERIFY(selection);
        QCOMPARE(selection->text, QStringLiteral("ld"));
        QCOMPARE(selection->range, (TextRange {9, 2}));
    }

    void withoutASelectionItIsEmptyAtTheCaret()
    {
        // A caret in a text field still counts as a selection: it is present, with an empty text
        // and a range of length 0. In the button test below there is no selection at all.
        command("set caret", "set");
        focus("field");
        command("select 3 0", "selected");
        const auto selection = perceiver->selection();
        QVERIFY(selection);
        QCOMPARE(selection->text, QString());
        QVERIFY(selection->range);
        QCOMPARE(selection->range->length, 0);
    }

    void aButtonHasARoleButNoText()
    {
        focus("button");
        const auto focused = perceiver->focus();
        QVERIFY(focused);
        QCOMPARE(focused->role, QStringLiteral("AXButton"));
        QVERIFY(!focused->isEditableText);
        QVERIFY(!perceiver->selection());
    }

    void aPasswordFieldIsNeverRead()
    {
        focus("password");
        const auto focused = perceiver->focus();
        QVERIFY(focused);
        // The role and the editable flag still come through for a password field. What is held
        // back is its content: the value, the placeholder and the selection.
        QCOMPARE(focused->role, QStringLiteral("AXTextField"));
        QVERIFY(focused->isEditableText);
        QVERIFY(!focused->value);
        QVERIFY(!focused->placeholder);
        QVERIFY(!perceiver->selection());
        // Nor does the engine's snapshot carry it anywhere.
        ContextEngine engine(std::make_unique<SystemPerceiver>(accessibility), 0, {});
        const auto json = engine.getContext(true).toJson();
        QVERIFY(json);
        // The whole JSON text is searched, not single keys, so the password would be found in
        // whichever part it turned up.
        QVERIFY(!QJsonDocument(*json).toJson().contains("hunter2"));
    }

    void theClipboardsText_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("hasText");
        QTest::addColumn<QString>("text"); // "<none>" for no text
        QTest::newRow("text and an image") << "clipboard text-and-image copied ✓" << true << "copied ✓";
        QTest::newRow("an image only") << "clipboard image" << false << "<none>";
        // The space at the end matters: what follows it is the text, here empty. Such a clipboard
        // has hasText false but a text that is present and empty, while an image alone gives no
        // text.
        QTest::newRow("an empty text") << "clipboard text " << false << "";
    }
    void theClipboardsText()
    {
        QFETCH(QString, command);
        QFETCH(bool, hasText);
        QFETCH(QString, text);
        // QFETCH has made a local variable named command, which hides the method, hence `this->`.
        this->command(command, "clipboard set");
        const ClipboardInfo withText = perceiver->clipboard(true);
        QCOMPARE(withText.hasText, hasText);
        QCOMPARE(withText.text, text == u"<none>" ? std::nullopt : std::optional(text));
        // Asked without the text, the perceiver still says whether there is one, but leaves the
        // text itself out.
        const ClipboardInfo without = perceiver->clipboard(false);
        QCOMPARE(without.hasText, hasText);
        QVERIFY(!without.text);
    }

    void aSnapshotOfAGtkDialog()
    {
        Dialog dialog;
        QVERIFY(dialog.open({"--entry", "--title=GtkContext", "--text=Name?", "--entry-text=gtk välue"}, "GtkContext"));
        QTRY_VERIFY_WITH_TIMEOUT(giveKeyboardTo(dialog.window), 10000);
        QStringList lines;
        ContextEngine engine(
            std::make_unique<SystemPerceiver>(accessibility), 60, [&](const QString& line) { lines.append(line); });
        // The dialog's window can have the keyboard before its entry is reported as focused, so
        // the engine perceives afresh until a focus shows up.
        QTRY_VERIFY_WITH_TIMEOUT(engine.refresh(false).focus.has_value(), 10000);
        const ContextSnapshot snapshot = engine.getContext(false);
        QCOMPARE(snapshot.frontApp->name, QStringLiteral("Zenity"));
        // The process id ties the snapshot to this very dialog, which the name Zenity alone would
        // not do.
        QCOMPARE(snapshot.frontApp->pid, qint32(dialog.process.processId()));
        QCOMPARE(snapshot.window->title, QStringLiteral("GtkContext"));
        QCOMPARE(snapshot.focus->role, QStringLiteral("AXTextField"));
        QVERIFY(snapshot.focus->isEditableText);
        QCOMPARE(snapshot.focus->value, QStringLiteral("gtk välue"));
        QVERIFY(snapshot.selection && snapshot.selection->range);
        QVERIFY(snapshot.screenshotAvailable);
        // The repeated refreshes above can each have logged a line, so only the last is compared.
        QCOMPARE(
            lines.last(), QStringLiteral("perceived: app=Zenity focus=AXTextField(editable=true) ax=true screen=true"));
    }

    void aGtkPasswordIsNeverRead()
    {
        Dialog dialog;
        QVERIFY(dialog.open({"--password", "--title=GtkSecret"}, "GtkSecret"));
        QTRY_VERIFY_WITH_TIMEOUT(giveKeyboardTo(dialog.window), 10000);
        // The keys go to whichever window has the focus, so the dialog must have been given the
        // keyboard first. The check at the end looks for "s3cret", the first part of what is typed
        // here.
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {"type", "--delay", "20", "s3cret-words"}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(perceiver->focus().has_value(), 10000);
        const auto focused = perceiver->focus();
        QVERIFY(focused->isEditableText);
        QVERIFY(!focused->value);
        QVERIFY(!perceiver->selection());
        ContextEngine engine(std::make_unique<SystemPerceiver>(accessibility), 0, {});
        const auto json = engine.getContext(true).toJson();
        QVERIFY(!QJsonDocument(*json).toJson().contains("s3cret"));
    }

    void aWindowThatNamesNoApplication()
    {
        // A bare window with only a process id: the application is "Unknown".
        auto x11 = X11Connection::open();
        QVERIFY(x11);
        xcb_connection_t* c = x11->raw();
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x11->root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        // No such process has to exist: the number is only a property of the window, and the same
        // number is expected back.
        const quint32 pid = 31337;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, x11->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, window);
        QVERIFY(x11->sync());
        // The X server refuses the focus to a window that is not viewable yet. The checked request
        // returns that error, and the attempt is repeated until there is none.
        QTRY_VERIFY(!xcb_request_check(
            c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME)));
        const auto app = perceiver->frontApp();
        QCOMPARE(app, (AppInfo {QStringLiteral("Unknown"), std::nullopt, 31337}));
        // The window is known but has neither title nor frame, which is not the same as finding no
        // window.
        QCOMPARE(perceiver->window(31337), (WindowInfo {std::nullopt, std::nullopt}));
        // No application answers for it: no focused element.
        QVERIFY(!perceiver->focus());
        // The focus was set with the pointer root as its fallback, so it goes there when the
        // window is destroyed. Later tests have to take the keyboard again.
        xcb_destroy_window(c, window);
        QVERIFY(x11->sync());
    }

    void activationsAreAnnouncedWhenAnotherApplicationBecomesActive()
    {
        auto x11 = X11Connection::open();
        QVERIFY(x11);
        Dialog dialog;
        QVERIFY(dialog.open({"--info", "--title=GtkActive", "--text=Active"}, "GtkActive"));
        // Writes the active window on the root window, where a window manager would keep it. The
        // sync makes sure the server has handled the change before the test goes on.
        const auto setActive = [&](xcb_window_t window) {
            xcb_change_property(x11->raw(), XCB_PROP_MODE_REPLACE, x11->root(), x11->atom("_NET_ACTIVE_WINDOW"),
                XCB_ATOM_WINDOW, 32, 1, &window);
            return x11->sync();
        };
        // What a window manager would say: first the Qt window is active.
        QVERIFY(setActive(xcb_window_t(targetWindow.toULong())));
        // Created after the Qt window was made active, so the change to the dialog is the first
        // one it has to announce.
        X11AppActivations activations;
        int announced = 0;
        const auto registration = activations.add([&] { ++announced; });
        QVERIFY(setActive(xcb_window_t(dialog.window.toULong())));
        QTRY_COMPARE(announced, 1);
        // Another window of the same application, or the same window again, is no activation.
        QVERIFY(setActive(xcb_window_t(dialog.window.toULong())));
        // An unchanged count would pass at once, so the event loop runs for a while to let an
        // unwanted announcement arrive.
        QTest::qWait(200);
        QCOMPARE(announced, 1);
        QVERIFY(setActive(xcb_window_t(targetWindow.toULong())));
        QTRY_COMPARE(announced, 2);
        activations.remove(registration);
        // The active application does change here, but the callback has been removed, so the count
        // stays at 2.
        QVERIFY(setActive(xcb_window_t(dialog.window.toULong())));
        QTest::qWait(200);
        QCOMPARE(announced, 2);
        // The property belongs to the root window and would outlast this test; removing it keeps
        // the dialog's id from being seen as active later.
        xcb_delete_property(x11->raw(), x11->root(), x11->atom("_NET_ACTIVE_WINDOW"));
        QVERIFY(x11->sync());
    }

    void anApplicationThatStopsAnsweringCostsBoundedTime()
    {
        // Has to come before the stop signal, since it waits for the helper's answer.
        focus("field");
        ::kill(pid_t(target.pid()), SIGSTOP);
        QElapsedTimer timer;
        timer.start();
        ContextEngine engine(std::make_unique<SystemPerceiver>(accessibility), 0, {});
        const ContextSnapshot snapshot = engine.getContext(false);
        // The time is taken and the helper woken before the first check: a failing check returns
        // at once and would leave the helper stopped for whatever follows.
        const qint64 elapsed = timer.elapsed();
        ::kill(pid_t(target.pid()), SIGCONT);
        // The window's properties live in the X server: the application is still known.
        QCOMPARE(snapshot.frontApp->pid, qint32(target.pid()));
        QVERIFY(!snapshot.focus);
        // The limit is two budgets plus two seconds of slack for a busy machine.
        QVERIFY2(elapsed < 2 * SystemPerceiver::budget.count() + 2000, qPrintable(QString::number(elapsed)));
    }
};

// A core application is enough, because the windows belong to other processes or are made directly
// through XCB.
QTEST_GUILESS_MAIN(SystemPerceiverTests)
#include "SystemPerceiverTests.moc"
