// SPDX-License-Identifier: Apache-2.0

// The system actor on a desktop like a user's: a window manager with workspaces and a clipboard manager that
// reads every new clipboard the moment it appears, against a Qt window of a helper process.
#include "ActionOutcomePrinting.h"
#include "RecordingCursor.h"
#include "TargetProcess.h"
#include "ZorvikAction/SystemActor.h"
#include "ZorvikAction/linux/X11ActionPlatform.h"
#include "ZorvikAction/linux/X11Clipboard.h"
#include "ZorvikPlatform/linux/X11Connection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTest>

#include <csignal>

namespace {

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QString parseJsonText(const QString& json)
{
    return QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0).toString();
}

// The client that holds a selection (the bits of its owner window's id that name the client), if any.
std::optional<uint32_t> selectionClient(const char* name)
{
    const auto x11 = X11Connection::open();
    if (!x11)
        return std::nullopt;
    const xcb_atom_t selection = x11->atom(name);
    auto owner = X11Connection::own(
        xcb_get_selection_owner_reply(x11->raw(), xcb_get_selection_owner(x11->raw(), selection), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return std::nullopt;
    return owner->owner & ~xcb_get_setup(x11->raw())->resource_id_mask;
}

bool selectionOwned(const char* name)
{
    return selectionClient(name).has_value();
}

// The desktop's real input, with the user pressing Ctrl (through XTest, as a keyboard would) right after the
// first piece of a text has gone out.
class CtrlPressedMidway final : public SyntheticInput {
public:
    explicit CtrlPressedMidway(std::shared_ptr<SyntheticInput> real)
        : real(std::move(real))
    {
    }

    bool hasEventSource() override { return real->hasEventSource(); }
    Post pressKey(quint16 keyCode, quint64 flags) override { return real->pressKey(keyCode, flags); }
    Post typeText(QStringView text) override
    {
        const Post posted = real->typeText(text);
        if (!std::exchange(pressed, true))
            xdotool({"keydown", "ctrl"});
        return posted;
    }
    void endTyping() override { real->endTyping(); }
    Post postPointer(const std::vector<PointerEvent>& events) override { return real->postPointer(events); }
    std::optional<QPointF> pointerPosition() override { return real->pointerPosition(); }
    bool warpPointer(QPointF to) override { return real->warpPointer(to); }
    bool modifiersHeld() override { return real->modifiersHeld(); }
    void releaseModifiers() override { real->releaseModifiers(); }

private:
    std::shared_ptr<SyntheticInput> real;
    bool pressed = false;
};

} // namespace

class X11DesktopActionsTests : public QObject {
    Q_OBJECT

    std::shared_ptr<AtspiSession> accessibility;
    std::unique_ptr<SystemActor> actor;
    TargetProcess target;
    QString targetWindow;

    QString fieldText()
    {
        target.send(QStringLiteral("text"));
        return parseJsonText(target.take("text ").mid(5));
    }

    void focusField()
    {
        QVERIFY(xdotool({"windowactivate", "--sync", targetWindow}));
        QVERIFY(xdotool({"windowfocus", "--sync", targetWindow}));
        target.send(QStringLiteral("focus field"));
        QCOMPARE(target.take("focused field"), QStringLiteral("focused field 1"));
    }

    void setField(const QString& text)
    {
        target.send(text.isEmpty() ? QStringLiteral("clear") : "set " + text);
        QVERIFY(!target.take(text.isEmpty() ? "cleared" : "set").isEmpty());
    }

    QString targetClipboardText()
    {
        target.send(QStringLiteral("clipboard dump"));
        const QString text = target.take("clipboard text");
        target.take("clipboard image");
        return text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The session's clipboard manager holds its selection once it is up.
        QTRY_VERIFY_WITH_TIMEOUT(selectionOwned("CLIPBOARD_MANAGER"), 10000);
        accessibility = AtspiSession::start();
        actor = std::make_unique<SystemActor>(
            std::make_shared<RecordingCursor>(), X11ActionPlatform::create(accessibility));
        QVERIFY(target.start(QStringLiteral(ACTION_TARGET)));
        const QStringList ready = target.take("ready ").split(u' ');
        QCOMPARE(ready.size(), 3);
        targetWindow = ready[1];
    }

    void cleanupTestCase()
    {
        target.send(QStringLiteral("quit"));
        target.process().waitForFinished(5000);
    }

    // The clipboard manager asks for every new clipboard at once; its request is not the paste.
    void aPasteUnderAClipboardManagerPastesTheNewText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("fresh words");
        QTest::newRow("beyond the keyboard") << QStringLiteral("héllo ✓ 日本");
        QTest::newRow("again") << QStringLiteral("once more");
    }
    void aPasteUnderAClipboardManagerPastesTheNewText()
    {
        QFETCH(QString, text);
        target.send(QStringLiteral("clipboard text earlier"));
        QVERIFY(!target.take("clipboard set").isEmpty());
        setField(QStringLiteral("abc"));
        focusField();
        const ActionOutcome outcome = actor->pasteViaClipboard(text);
        // Either the text landed, or the paste says it did not: never the old clipboard reported as the text.
        if (outcome.ok) {
            QTRY_COMPARE(fieldText(), QStringLiteral("abc") + text);
        } else {
            QCOMPARE(
                outcome.detail, QStringLiteral("the focused window never asked for the text, so nothing was pasted. "));
            QVERIFY(!fieldText().contains(QStringLiteral("earlier")));
        }
        QVERIFY2(outcome.ok, qPrintable(outcome.detail));
        QTRY_COMPARE(targetClipboardText(), QStringLiteral("clipboard text \"earlier\""));
    }

    // A window that does not paste never asks for the text; the clipboard manager's request is no paste.
    void aPasteNobodyTakesIsNotReportedAsDone()
    {
        QVERIFY(xdotool({"windowactivate", "--sync", targetWindow}));
        target.send(QStringLiteral("focus button"));
        QCOMPARE(target.take("focused button"), QStringLiteral("focused button 1"));
        const ActionOutcome outcome = actor->pasteViaClipboard(QStringLiteral("nobody"));
        QVERIFY2(!outcome.ok, qPrintable(outcome.detail));
        QVERIFY2(outcome.detail.startsWith(QStringLiteral("the focused window never asked for the text")),
            qPrintable(outcome.detail));
    }

    // With no window holding the keyboard any application may take the paste, but the clipboard manager's
    // request, which comes for every new clipboard, is still no paste.
    void withoutFocusTheClipboardManagerIsNoPaste_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("no focus") << QStringLiteral("none");
        QTest::newRow("focus follows the pointer") << QStringLiteral("pointer");
        QTest::newRow("the root window") << QStringLiteral("root");
    }
    void withoutFocusTheClipboardManagerIsNoPaste()
    {
        QFETCH(QString, focus);
        // The pointer rests on the bare desktop, away from the window that pastes.
        QVERIFY(xdotool({"windowmove", "--sync", targetWindow, "600", "400"}));
        QVERIFY(xdotool({"mousemove", "--sync", "3", "3"}));
        const auto x11 = X11Connection::open();
        QVERIFY(x11);
        const xcb_window_t window = focus == u"root" ? x11->root()
            : focus == u"pointer"                    ? xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT)
                                                     : xcb_window_t(XCB_INPUT_FOCUS_NONE);
        xcb_set_input_focus(x11->raw(), XCB_INPUT_FOCUS_NONE, window, XCB_CURRENT_TIME);
        auto held = X11Connection::own(xcb_get_input_focus_reply(x11->raw(), xcb_get_input_focus(x11->raw()), nullptr));
        QVERIFY(held);
        QCOMPARE(held->focus, window);
        // Refused before the key when the desktop, too, finds no focused application; otherwise nobody but the
        // clipboard manager asks for the text. Either way no paste is claimed.
        const ActionOutcome outcome = actor->pasteViaClipboard(QStringLiteral("nobody"));
        QVERIFY2(!outcome.ok, qPrintable(outcome.detail));
    }

    // Clipboard histories leave out a clipboard that carries the password-manager hint.
    void thePastedTextIsMarkedForNoHistory()
    {
        X11Clipboard ours;
        const auto saved = ours.save();
        QVERIFY(saved);
        QVERIFY(ours.offerText(QStringLiteral("a secret")));
        X11Clipboard reader;
        const auto offered = reader.save();
        QVERIFY(offered);
        const auto hint = std::find_if(offered->formats.begin(), offered->formats.end(),
            [](const Clipboard::Format& f) { return f.name == u"x-kde-passwordManagerHint"; });
        QVERIFY(hint != offered->formats.end());
        QCOMPARE(hint->data, QByteArray("secret"));
        QCOMPARE(ours.restore(*saved), Clipboard::Restore::restored);
    }

    // After a paste we hold the user's clipboard; a clipboard manager keeps it when we are gone.
    void theRestoredClipboardOutlivesUs()
    {
        target.send(QStringLiteral("clipboard text kept for later"));
        QVERIFY(!target.take("clipboard set").isEmpty());
        setField(QStringLiteral("abc"));
        focusField();
        {
            SystemActor shortLived(std::make_shared<RecordingCursor>(), X11ActionPlatform::create(accessibility));
            QVERIFY(shortLived.pasteViaClipboard(QStringLiteral("x")).ok);
            QTRY_COMPARE(fieldText(), QStringLiteral("abcx"));
            // Our copy is the clipboard now; the target's own is gone.
            target.send(QStringLiteral("clipboard text something else"));
            QVERIFY(!target.take("clipboard set").isEmpty());
            QVERIFY(shortLived.pasteViaClipboard(QStringLiteral("y")).ok);
            QTRY_COMPARE(targetClipboardText(), QStringLiteral("clipboard text \"something else\""));
        }
        // The paste's clipboard went with the actor; the manager serves what we handed it.
        QTRY_COMPARE_WITH_TIMEOUT(targetClipboardText(), QStringLiteral("clipboard text \"something else\""), 10000);
    }

    // The clipboard manager puts back the copy it keeps when an owner quits, and a busy one may do so late, in the
    // middle of a paste: then it holds the pasted text, not anything the user copied, and the user's clipboard is
    // put back all the same.
    void aManagerTakingTheClipboardMidPasteDoesNotKeepThePaste()
    {
        const pid_t clipman = pid_t(qEnvironmentVariableIntValue("ZORVIK_CLIPMAN_PID"));
        QVERIFY(clipman > 0);

        target.send(QStringLiteral("clipboard text mine"));
        QVERIFY(!target.take("clipboard set").isEmpty());
        // An application quits while it owns the clipboard, while the manager is held up.
        {
            X11Clipboard quitting;
            QVERIFY(quitting.offerText(QStringLiteral("from an app that quit")));
            QTest::qWait(500); // the manager reads it, as it reads every new clipboard
            QCOMPARE(::kill(clipman, SIGSTOP), 0);
        }
        const auto resume = qScopeGuard([&] { ::kill(clipman, SIGCONT); }); // whatever fails below
        QTRY_VERIFY(!selectionOwned("CLIPBOARD"));
        // The user copies again; then a paste begins, and the manager wakes up in the middle of it.
        target.send(QStringLiteral("clipboard text mine again"));
        QVERIFY(!target.take("clipboard set").isEmpty());
        X11Clipboard ours;
        const auto saved = ours.save();
        QVERIFY(saved);
        QVERIFY(ours.offerText(QStringLiteral("pasted")));
        QCOMPARE(::kill(clipman, SIGCONT), 0);
        QTRY_COMPARE(selectionClient("CLIPBOARD"), selectionClient("CLIPBOARD_MANAGER"));

        QCOMPARE(ours.restore(*saved), Clipboard::Restore::restored);
        QTRY_COMPARE(targetClipboardText(), QStringLiteral("clipboard text \"mine again\""));
    }

    // Ctrl pressed by the user while a long text goes out does not turn the rest into shortcuts.
    void aModifierPressedMidwayIsWaitedFor()
    {
        setField({});
        focusField();
        SystemActor::Platform platform = X11ActionPlatform::create(accessibility);
        platform.input = std::make_shared<CtrlPressedMidway>(platform.input);
        SystemActor typist(std::make_shared<RecordingCursor>(), platform);
        const QString text = QStringLiteral("abcdefghijklmnopqrstuvwxyz ").repeated(4);
        const ActionOutcome outcome = typist.typeText(text);
        xdotool({"keyup", "ctrl"});
        QCOMPARE(outcome, ActionOutcome::done(QStringLiteral("typed %1 chars").arg(text.size())));
        QTRY_COMPARE(fieldText(), text);
    }
};

QTEST_MAIN(X11DesktopActionsTests)
#include "X11DesktopActionsTests.moc"
