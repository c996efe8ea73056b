// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/ShortcutRecorder.h"
#include "ZorvikAudio/shortcuts/ModifierFlags.h"

#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <variant>

using Kind = ShortcutRecorder::KeyEvent::Kind;
using Which = ShortcutStore::Which;
using ShortcutRecorderEvents = QList<ShortcutRecorder::KeyEvent>;

// Lets a test table column hold this type. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(ShortcutStore::Which)
Q_DECLARE_METATYPE(ShortcutRecorderEvents)

namespace {

constexpr quint64 ctrl = ModifierFlags::control;
constexpr quint64 opt = ModifierFlags::option;
constexpr quint64 shift = ModifierFlags::shift;
constexpr quint16 space = 49;
// Zero is a real key code, so "no key" has to be an empty optional and must not be tested as zero.
constexpr quint16 letterA = 0;

// The argument is the whole set still held after the change, not the key that moved; zero means
// that all modifiers were let go.
ShortcutRecorder::KeyEvent flags(quint64 held)
{
    return {Kind::modifiersChanged, held};
}

ShortcutRecorder::KeyEvent key(quint16 code, quint64 held = 0)
{
    return {Kind::keyDown, held, code};
}

// For combinations that are accepted: std::get throws if make refused this one, which ends the
// test with an exception.
QString specOf(quint64 modifiers, std::optional<quint16> code = std::nullopt)
{
    return std::get<HotkeyBinding>(HotkeyBinding::make(modifiers, code)).spec();
}

// The counterpart for combinations that make refuses; it throws if the binding was accepted.
// Taking the message from the refusal keeps the tables free of its wording.
QString refusalOf(quint64 modifiers, std::optional<quint16> code = std::nullopt)
{
    return std::get<HotkeyBinding::Refusal>(HotkeyBinding::make(modifiers, code)).message();
}

// A recorder whose two outcomes are counted.
struct Recording {
    explicit Recording(Which which)
        : recorder(
            which, [this](const HotkeyBinding& binding) { captured << binding.spec(); }, [this] { ++cancels; })
    {
    }
    QStringList captured;
    int cancels = 0;
    // Declared after the list and the counter that its callbacks write to, so both exist before it
    // and outlive it. The callbacks hold this, so a Recording must not be copied or moved.
    ShortcutRecorder recorder;
};

} // namespace

// The recorder is tested from two sides. Most tests feed ready-made key events to handle() and
// look at what was captured, cancelled or noted; others send real Qt key events or check their
// translation into the recorder's own form. A recorder has to be shown before it is fed.
class ShortcutRecorderTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sequences_data();
    void sequences();
    void previewFollowsTheHeldModifiers();
    void unknownKeyIsRefusedByItsName();
    void closeControlCancelsOnceAndOwnerCloseNever();
    void realKeyEventsAreSwallowedAndRecorded();
    void storedReservedBindingIsPointedOut();
    void qtKeysTranslate_data();
    void qtKeysTranslate();
};

// Each row lists events in the order they arrive and the state expected after the last one. A row
// ends in a capture, a cancel, or a panel that is still open, with or without a note.
void ShortcutRecorderTests::sequences_data()
{
    QTest::addColumn<Which>("which");
    QTest::addColumn<ShortcutRecorderEvents>("events");
    QTest::addColumn<QString>("captured"); // empty: nothing captured
    QTest::addColumn<int>("cancels");
    QTest::addColumn<QString>("note");

    // The set shrinks from two modifiers to one before it reaches zero. Committing what was held
    // last would give Alt alone, so the largest set has to be remembered.
    QTest::newRow("hold: peak committed though released one by one")
        << Which::hold << ShortcutRecorderEvents {flags(ctrl), flags(ctrl | opt), flags(opt), flags(0)}
        << specOf(ctrl | opt) << 0 << QString();
    QTest::newRow("hold: lone modifier is refused and stays open")
        << Which::hold << ShortcutRecorderEvents {flags(ctrl), flags(0)} << QString() << 0 << refusalOf(ctrl);
    QTest::newRow("hold: a refusal then a good try")
        << Which::hold << ShortcutRecorderEvents {flags(ctrl), flags(0), flags(ctrl), flags(ctrl | shift), flags(0)}
        << specOf(ctrl | shift) << 0 << QString();
    QTest::newRow("hold: key with modifiers")
        << Which::hold << ShortcutRecorderEvents {flags(ctrl | opt), key(space, ctrl | opt)}
        << specOf(ctrl | opt, space) << 0 << QString();
    // In hold mode the same events would be captured. Here a key is required, and letting the
    // modifiers go is not even worth a note.
    QTest::newRow("toggle: modifiers alone commit nothing")
        << Which::toggle << ShortcutRecorderEvents {flags(ctrl), flags(ctrl | opt), flags(0)} << QString() << 0
        << QString();
    QTest::newRow("toggle: modifiers and a key")
        << Which::toggle << ShortcutRecorderEvents {flags(ctrl), flags(ctrl | shift), key(space, ctrl | shift)}
        << specOf(ctrl | shift, space) << 0 << QString();
    QTest::newRow("toggle: a bare letter is refused")
        << Which::toggle << ShortcutRecorderEvents {key(letterA)} << QString() << 0 << refusalOf(0, letterA);
    QTest::newRow("escape alone cancels")
        << Which::toggle << ShortcutRecorderEvents {key(53)} << QString() << 1 << QString();
    // Only a bare escape cancels; with modifiers held it is recorded like another key.
    QTest::newRow("escape with modifiers is a candidate")
        << Which::toggle << ShortcutRecorderEvents {flags(ctrl | opt), key(53, ctrl | opt)} << specOf(ctrl | opt, 53)
        << 0 << QString();
    QTest::newRow("a combination the desktop uses is refused and stays open")
        << Which::toggle << ShortcutRecorderEvents {flags(opt), key(48, opt)} << QString() << 0
        << QStringLiteral("Your desktop already uses that for switching windows. Pick another combination.");
    // Caps lock arrives as a flag but does not count as a held modifier, otherwise escape would
    // stop cancelling while it is on.
    QTest::newRow("escape with caps lock alone still cancels")
        << Which::hold << ShortcutRecorderEvents {key(53, ModifierFlags::capsLock)} << QString() << 1 << QString();
}

void ShortcutRecorderTests::sequences()
{
    QFETCH(Which, which);
    QFETCH(ShortcutRecorderEvents, events);
    QFETCH(QString, captured);
    QFETCH(int, cancels);
    QFETCH(QString, note);

    Recording rec(which);
    rec.recorder.show();
    // The recorder has to claim each event, including one it refuses and the one that ends the
    // recording; a false result would let the key through.
    for (const auto& event : events)
        QVERIFY(rec.recorder.handle(event));

    QCOMPARE(rec.captured, captured.isEmpty() ? QStringList() : QStringList {captured});
    QCOMPARE(rec.cancels, cancels);
    // A refusal does not finish the recording, so the panel has to be there still for another try.
    const bool finished = !captured.isEmpty() || cancels > 0;
    QCOMPARE(rec.recorder.panelWidget() == nullptr, finished);
    QCOMPARE(rec.recorder.noteText(), note);
}

void ShortcutRecorderTests::previewFollowsTheHeldModifiers()
{
    Recording rec(Which::hold);
    rec.recorder.show();
    QCOMPARE(rec.recorder.previewText(), QStringLiteral("…"));
    rec.recorder.handle(flags(ctrl));
    QCOMPARE(rec.recorder.previewText(), QStringLiteral("Ctrl"));
    rec.recorder.handle(flags(ctrl | opt));
    QCOMPARE(rec.recorder.previewText(), QStringLiteral("Ctrl+Alt"));
    // Letting one go shows what is still held; the peak is kept for the commit.
    rec.recorder.handle(flags(opt));
    QCOMPARE(rec.recorder.previewText(), QStringLiteral("Alt"));
    rec.recorder.handle(flags(0));
    // Nothing is held any more, yet the preview shows the combination that was committed and not
    // the placeholder.
    QCOMPARE(rec.recorder.previewText(), QStringLiteral("Ctrl+Alt"));
    QCOMPARE(rec.captured, QStringList {specOf(ctrl | opt)});
}

void ShortcutRecorderTests::unknownKeyIsRefusedByItsName()
{
    Recording rec(Which::toggle);
    rec.recorder.show();
    // The modifiers are fine, so the key is the only cause for refusal. 0xFFFF is the code the
    // translation gives a key it has no code for, and the text travels along to name it in the
    // note.
    rec.recorder.handle({Kind::keyDown, ctrl | opt, 0xFFFF, QStringLiteral("§")});
    QCOMPARE(rec.recorder.noteText(), HotkeyBinding::Refusal::unknownKey(QStringLiteral("§")).message());
    QVERIFY(rec.recorder.panelWidget());
    QVERIFY(rec.captured.isEmpty());
}

// Three ways to close: the window's own close and the Cancel button each report one cancel, while
// close() called by the owner reports none.
void ShortcutRecorderTests::closeControlCancelsOnceAndOwnerCloseNever()
{
    {
        Recording rec(Which::hold);
        rec.recorder.show();
        // The guarded pointer turns null once the dialog is deleted, which shows that it is not
        // just hidden.
        QPointer<QDialog> panel = rec.recorder.panelWidget();
        QVERIFY(panel);
        QCOMPARE(panel->windowTitle(), QStringLiteral("Hold to talk"));
        panel->close();
        QCOMPARE(rec.cancels, 1);
        QVERIFY(!rec.recorder.panelWidget());
        // The recorder forgets the panel at once, but the dialog may be deleted later by the event
        // loop, so this check waits.
        QTRY_VERIFY(!panel);
        // Showing again builds a fresh panel that still records.
        rec.recorder.show();
        QVERIFY(rec.recorder.panelWidget());
        rec.recorder.handle(flags(ctrl | opt));
        rec.recorder.handle(flags(0));
        QCOMPARE(rec.captured, QStringList {specOf(ctrl | opt)});
        // A capture closes the panel too, and must not be counted as a second cancel.
        QCOMPARE(rec.cancels, 1);
    }
    {
        Recording rec(Which::toggle);
        rec.recorder.show();
        QCOMPARE(rec.recorder.panelWidget()->windowTitle(), QStringLiteral("Start and stop"));
        rec.recorder.close();
        QCOMPARE(rec.cancels, 0);
        QVERIFY(!rec.recorder.panelWidget());
    }
    {
        Recording rec(Which::toggle);
        rec.recorder.show();
        // This takes the first button found; the text check below guards against a different one
        // being added.
        auto* cancel = rec.recorder.panelWidget()->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
        QCOMPARE(rec.cancels, 1);
        QVERIFY(!rec.recorder.panelWidget());
    }
}

// The other window gets a key press before and after the recording ends, so the test shows both
// that the recorder takes keys and that it gives them back.
void ShortcutRecorderTests::realKeyEventsAreSwallowedAndRecorded()
{
    QWidget other;
    other.show();
    int keysSeenByOther = 0;
    // Counts the key presses that reach the widget it watches. It returns false so that it
    // swallows nothing itself, and ignores releases, so one click counts once.
    struct Counter : QObject {
        int* seen;
        explicit Counter(int* seen)
            : seen(seen)
        {
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::KeyPress)
                ++*seen;
            return false;
        }
    } counter(&keysSeenByOther);
    other.installEventFilter(&counter);

    Recording rec(Which::toggle);
    rec.recorder.show();
    // A key meant for another window of the application is the recorder's while it records.
    QTest::keyClick(&other, Qt::Key_A);
    QCOMPARE(keysSeenByOther, 0);
    QCOMPARE(rec.recorder.noteText(), refusalOf(0, letterA));
    // The modifiers come with the key event itself, with no modifier presses before it; the
    // binding has to be read from that event.
    QTest::keyClick(rec.recorder.panelWidget(), Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(rec.captured, QStringList {specOf(ctrl | shift, space)});
    QVERIFY(!rec.recorder.panelWidget());

    // Once recording is over, keys reach their windows again.
    QTest::keyClick(&other, Qt::Key_B);
    QCOMPARE(keysSeenByOther, 1);
}

// A binding stored before the desktop's table named it still loads; the recorder says so when it opens.
void ShortcutRecorderTests::storedReservedBindingIsPointedOut()
{
    const auto stored = HotkeyBinding::loaded(QStringLiteral("alt+tab"));
    QVERIFY(stored);
    // Loading is more lenient than parsing: a stored combination is kept though the desktop uses
    // it, while parse refuses it as a new choice.
    QVERIFY(!HotkeyBinding::parse(QStringLiteral("alt+tab")));
    QCOMPARE(stored->reservedFor(), std::optional<QString>(QStringLiteral("switching windows")));

    Recording rec(Which::toggle);
    rec.recorder.warnIfReserved(*stored); // not shown yet: nothing to say it in
    rec.recorder.show();
    QCOMPARE(rec.recorder.noteText(), QString());
    // A binding the desktop does not use leaves the note empty, so the caller can pass whatever is
    // stored.
    rec.recorder.warnIfReserved(*HotkeyBinding::parse(QStringLiteral("ctrl+shift+space")));
    QCOMPARE(rec.recorder.noteText(), QString());
    rec.recorder.warnIfReserved(*stored);
    QCOMPARE(rec.recorder.previewText(), QStringLiteral("Alt+Tab"));
    QCOMPARE(rec.recorder.noteText(),
        QStringLiteral("Your desktop already uses Alt+Tab for switching windows, so both would fire. Pick another "
                       "combination."));
}

// The modifiers column holds what Qt reports with the event, the flags column what should be held
// after it. For a modifier key these differ, because Qt's value does not yet include the change.
void ShortcutRecorderTests::qtKeysTranslate_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("press");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint64>("flags");
    QTest::addColumn<int>("code");

    const int down = int(Kind::keyDown);
    const int change = int(Kind::modifiersChanged);
    QTest::newRow("letter") << int(Qt::Key_Q) << 0 << true << true << down << quint64(0) << 12;
    QTest::newRow("digit with modifiers")
        << int(Qt::Key_5) << int(Qt::ControlModifier | Qt::AltModifier) << true << true << down << (ctrl | opt) << 23;
    QTest::newRow("function key") << int(Qt::Key_F5) << 0 << true << true << down << quint64(0) << 96;
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << true << true << down << quint64(0) << 53;
    // Qt reports nothing held, so the pressed key has to be added: 0 becomes ctrl.
    QTest::newRow("control down, flags not yet updated")
        << int(Qt::Key_Control) << 0 << true << true << change << ctrl << 0;
    // Qt still reports Ctrl and Alt, so the released key has to be taken out and ctrl remains.
    QTest::newRow("alt up with control still held")
        << int(Qt::Key_Alt) << int(Qt::ControlModifier | Qt::AltModifier) << false << true << change << ctrl << 0;
    QTest::newRow("super down") << int(Qt::Key_Super_L) << 0 << true << true << change << ModifierFlags::command << 0;
    // Releasing an ordinary key gives no event. The zeros that follow are fillers the test does
    // not reach.
    QTest::newRow("an ordinary key's release") << int(Qt::Key_Q) << 0 << false << false << 0 << quint64(0) << 0;
    QTest::newRow("print") << int(Qt::Key_Print) << 0 << true << true << down << quint64(0) << 0x80;
    QTest::newRow("forward delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier | Qt::AltModifier) << true << true
                                    << down << (ctrl | opt) << 117;
    QTest::newRow("unknown key") << int(Qt::Key_Percent) << 0 << true << true << down << quint64(0) << 0xFFFF;
}

void ShortcutRecorderTests::qtKeysTranslate()
{
    QFETCH(int, qtKey);
    QFETCH(int, modifiers);
    QFETCH(bool, press);
    QFETCH(bool, read);
    QFETCH(int, kind);
    QFETCH(quint64, flags);
    QFETCH(int, code);

    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, qtKey, Qt::KeyboardModifiers(modifiers));
    const auto got = ShortcutRecorder::keyEvent(event);
    QCOMPARE(got.has_value(), read);
    if (!got)
        return;
    QCOMPARE(int(got->kind), kind);
    QCOMPARE(got->flags, flags);
    // Modifier changes carry no key, and the 0 in their rows would read as a letter, so the code
    // is compared for key presses only.
    if (got->kind == Kind::keyDown)
        QCOMPARE(int(got->keyCode), code);
}

QTEST_MAIN(ShortcutRecorderTests)
#include "ShortcutRecorderTests.moc"
