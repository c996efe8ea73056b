// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/ShortcutRecorder.h"

#include "ZorvikAudio/shortcuts/KeyTap.h"
#include "ZorvikAudio/shortcuts/ModifierFlags.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <bit>
#include <variant>

namespace {

// Records one shortcut in a floating dialog. `show()` puts an event filter on the whole
// application; `eventFilter()` passes key events through `keyEvent()` to `handle()`, which
// previews held modifiers, cancels on Escape or gives a finished combination to `commit()`. A
// refusal leaves the dialog and the filter in place for another try, while an accepted combination
// closes the dialog before the owner is called. The dialog deletes itself when closed, so the
// filter is removed and the two long-lived labels are detached first.
const QString ellipsis = QStringLiteral("…");

// Looks the name up with `constFind`, so that a name missing from the table gives nothing instead
// of a default code of 0.
std::optional<quint16> codeOf(const QString& token)
{
    const auto& tokens = HotkeyBinding::keyTokens();
    if (auto found = tokens.constFind(token); found != tokens.cend())
        return *found;
    return std::nullopt;
}

// The label comes back without a parent: the caller must keep it or add it to a layout that does.
QLabel* makeLabel(int pointSize, QFont::Weight weight)
{
    auto* label = new QLabel;
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QString instruction(ShortcutStore::Which which)
{
    return which == ShortcutStore::Which::hold
        ? QStringLiteral("Hold the keys you want, then let go. You'll hold these to speak.")
        : QStringLiteral("Press the keys you want. One press starts a turn, the next sends it.");
}

} // namespace

ShortcutRecorder::ShortcutRecorder(ShortcutStore::Which which, Capture onCapture, Cancel onCancel)
    : recorded(which)
    , onCapture(std::move(onCapture))
    , onCancel(std::move(onCancel))
    , preview(makeLabel(34, QFont::Medium))
    , note(makeLabel(12, QFont::Normal))
{
    note->setStyleSheet(QStringLiteral("color: #ff453a;"));
    note->setWordWrap(true);
    // Fits inside the panel's content width: 380 less the two side margins of 20 leaves 340.
    note->setMaximumWidth(332);
    // At most three lines of the note's font.
    note->setMaximumHeight(note->fontMetrics().lineSpacing() * 3);
    // Outside text (key names) never renders as markup.
    preview->setTextFormat(Qt::PlainText);
    note->setTextFormat(Qt::PlainText);
}

ShortcutRecorder::~ShortcutRecorder()
{
    // Destruction calls neither callback. The panel's filter comes off before the panel is
    // deleted, so its going away cannot call back into this half-destroyed object.
    stopListening();
    if (panel) {
        panel->removeEventFilter(this);
        detachLabels();
        delete panel.data();
    }
}

void ShortcutRecorder::show()
{
    // A second call leaves the running attempt alone. Once the panel has closed, the pointer is
    // null and a new call builds a fresh dialog.
    if (panel)
        return;
    auto* dialog = new QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(ShortcutStore::displayTitle(recorded));
    dialog->setFixedSize(380, 200);

    auto* layout = new QVBoxLayout(dialog);
    layout->setSpacing(12);
    layout->setContentsMargins(20, 22, 20, 20);
    preview->setText(ellipsis);
    // Adding the label to the layout makes the dialog its parent, which `detachLabels()` has to
    // undo before the dialog goes.
    layout->addWidget(preview.get(), 0, Qt::AlignHCenter);
    auto* help = makeLabel(12, QFont::Normal);
    help->setText(instruction(recorded));
    help->setWordWrap(true);
    help->setMaximumWidth(332);
    help->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(help, 0, Qt::AlignHCenter);
    note->setText({});
    layout->addWidget(note.get(), 0, Qt::AlignHCenter);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    // A QDialog lets Enter press an auto-default button; this keeps Enter from meaning Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &ShortcutRecorder::cancelPressed);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);

    if (auto* screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    panel = dialog;
    panel->installEventFilter(this);

    // Every key of the application comes here first while recording, so nothing else reacts to the keys tried.
    qApp->installEventFilter(this);
    monitoring = true;

    panel->show();
    panel->raise();
    panel->activateWindow();
}

void ShortcutRecorder::warnIfReserved(const HotkeyBinding& current)
{
    // Needs `show()` first, as without a panel nothing happens. Recording goes on, and the note
    // stays while modifiers are previewed, until `commit()` replaces or clears it.
    const std::optional<QString> use = current.reservedFor();
    if (!panel || !use)
        return;
    showGlyphs(current.glyphs());
    note->setText(QStringLiteral("Your desktop already uses %1 for %2, so both would fire. Pick another combination.")
                      .arg(current.glyphs(), *use));
}

void ShortcutRecorder::close()
{
    stopListening();
    if (!panel)
        return;
    // Closing on our own never reaches the closing path below, so `onCancel` is called at most once.
    panel->removeEventFilter(this);
    detachLabels();
    // The member is cleared before the dialog closes, so anything that runs during the close
    // already sees the recorder as closed, and a repeated `close()` returns early.
    QDialog* closing = panel;
    panel = nullptr;
    closing->close();
}

void ShortcutRecorder::stopListening()
{
    if (!monitoring)
        return;
    qApp->removeEventFilter(this);
    monitoring = false;
}

void ShortcutRecorder::cancelPressed()
{
    // The dialog is deleted later, from the event loop, so the button whose click is being handled
    // here survives the call.
    close();
    if (onCancel)
        onCancel();
}

void ShortcutRecorder::panelClosing()
{
    // Runs inside the dialog's Close event, so it only lets go of the panel and leaves the closing
    // itself to Qt.
    stopListening();
    panel->removeEventFilter(this);
    detachLabels();
    panel = nullptr;
    if (onCancel)
        onCancel();
}

void ShortcutRecorder::detachLabels()
{
    // The labels belong to the recorder; the panel only borrows them.
    preview->setParent(nullptr);
    // Left as children, the labels would be deleted with the dialog and then a second time by
    // their unique_ptrs.
    note->setParent(nullptr);
}

bool ShortcutRecorder::handle(const KeyEvent& event)
{
    const quint64 flags = event.flags & ModifierFlags::deviceIndependent;
    const quint64 bindable = HotkeyBinding::bindableModifiers;
    if (event.kind == KeyEvent::Kind::keyDown) {
        // Only a bare Escape cancels; with a bindable modifier held it is tried as a combination
        // like any other key.
        if (event.keyCode == escapeKeyCode && (flags & bindable) == 0) {
            close();
            if (onCancel)
                onCancel();
            return true;
        }
        // A key press ends the modifier-only attempt: the combination is this key with the
        // modifiers held now.
        heldPeak = 0;
        commit(flags, event.keyCode, event.keyName);
        return true;
    }
    const quint64 held = flags & bindable;
    // The peak is the largest set held so far, and the later one on a tie. Ctrl, then Ctrl+Shift,
    // makes the peak two; letting Ctrl go leaves Shift, one, which does not replace it, so the
    // final release commits Ctrl+Shift.
    if (std::popcount(held) >= std::popcount(heldPeak))
        heldPeak = held;
    if (held != 0 || heldPeak == 0) {
        showGlyphs(HotkeyBinding::describe(held, std::nullopt, true));
        return true;
    }
    // Everything was let go after a peak: the peak is the combination, even when the keys came up one by one.
    const quint64 peak = heldPeak;
    heldPeak = 0;
    // Only a hold shortcut may consist of modifiers alone; for a toggle the recorder keeps waiting
    // for a key.
    if (recorded == ShortcutStore::Which::hold)
        commit(peak, std::nullopt);
    return true;
}

void ShortcutRecorder::commit(quint64 modifiers, std::optional<quint16> keyCode, const QString& keyName)
{
    // The result holds either a binding or a refusal, and the refusal branch returns, so the
    // `std::get` below finds a binding.
    const auto result = HotkeyBinding::make(modifiers, keyCode);
    if (const auto* refusal = std::get_if<HotkeyBinding::Refusal>(&result)) {
        showGlyphs(HotkeyBinding::describe(modifiers, keyCode, true));
        // A key without a code is named as the keyboard labels it rather than by a number nobody knows.
        const bool unnamed = refusal->kind() == HotkeyBinding::Refusal::Kind::unknownKey && !keyName.isEmpty();
        note->setText(unnamed ? HotkeyBinding::Refusal::unknownKey(keyName).message() : refusal->message());
        return;
    }
    const auto& binding = std::get<HotkeyBinding>(result);
    showGlyphs(binding.glyphs());
    note->setText({});
    // Closing first stops the listening, so no further key can cause a second capture. `binding`
    // refers to the local `result` and stays valid through the callback.
    close();
    if (onCapture)
        onCapture(binding);
}

void ShortcutRecorder::showGlyphs(const QString& glyphs)
{
    preview->setText(glyphs.isEmpty() ? ellipsis : glyphs);
}

QString ShortcutRecorder::previewText() const
{
    return preview->text();
}

QString ShortcutRecorder::noteText() const
{
    return note->text();
}

std::optional<quint16> ShortcutRecorder::keyCode(int qtKey)
{
    // Qt's letter codes are those of the capitals, while the table is asked for small letters:
    // Key_K is 10 after Key_A, which gives 'k'. Digit codes equal their characters, and Key_F5
    // gives "f5".
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return codeOf(QString(QChar(char16_t(qtKey - Qt::Key_A + 'a'))));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return codeOf(QString(QChar(char16_t(qtKey))));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F20)
        return codeOf(QStringLiteral("f%1").arg(qtKey - Qt::Key_F1 + 1));
    switch (qtKey) {
    case Qt::Key_Space:
        return codeOf(QStringLiteral("space"));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return codeOf(QStringLiteral("return"));
    // Qt reports Shift+Tab as Backtab, so both stand for the same key.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return codeOf(QStringLiteral("tab"));
    case Qt::Key_Escape:
        return codeOf(QStringLiteral("esc"));
    // "delete" is the name for Backspace here; the Delete key is "forward_delete".
    case Qt::Key_Backspace:
        return codeOf(QStringLiteral("delete"));
    case Qt::Key_Delete:
        return codeOf(QStringLiteral("forward_delete"));
    case Qt::Key_Print:
    case Qt::Key_SysReq:
        return codeOf(QStringLiteral("print"));
    case Qt::Key_Left:
        return codeOf(QStringLiteral("left"));
    case Qt::Key_Right:
        return codeOf(QStringLiteral("right"));
    case Qt::Key_Up:
        return codeOf(QStringLiteral("up"));
    case Qt::Key_Down:
        return codeOf(QStringLiteral("down"));
    default:
        return std::nullopt;
    }
}

std::optional<ShortcutRecorder::KeyEvent> ShortcutRecorder::keyEvent(const QKeyEvent& event)
{
    const bool press = event.type() == QEvent::KeyPress;
    if (!press && event.type() != QEvent::KeyRelease)
        return std::nullopt;
    if (event.isAutoRepeat())
        return std::nullopt;
    const quint64 flags = ModifierFlags::ofQtModifiers(event.modifiers());
    // A modifier's own bit is set on press and cleared on release. If Shift is let go while Ctrl
    // stays down and the event still reports both, clearing Shift leaves Ctrl.
    if (const quint64 own = ModifierFlags::ofQtKey(event.key()); own != 0) {
        // The event's modifiers may be those from before the key itself went down or up.
        return KeyEvent {KeyEvent::Kind::modifiersChanged, press ? flags | own : flags & ~own};
    }
    if (!press)
        return std::nullopt;
    const auto code = keyCode(event.key());
    if (code)
        return KeyEvent {KeyEvent::Kind::keyDown, flags, *code};
    // With Ctrl held the text may be a control character, and some keys have no text; Qt's own
    // name for the key then stands in.
    QString name = event.text().trimmed();
    if (name.isEmpty() || !name.front().isPrint())
        name = QKeySequence(event.key()).toString(QKeySequence::NativeText);
    // The name travels with the unknown code so that `commit()` can mention the key in its
    // refusal.
    return KeyEvent {KeyEvent::Kind::keyDown, flags, KeyTap::unknownKeyCode, name};
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event)
{
    // Tested before `monitoring`, since it concerns the panel and not the keys. The application
    // filter and the panel's own filter can both see this event, but `panelClosing()` removes both
    // and clears `panel`, so it is handled once.
    if (watched == panel && event->type() == QEvent::Close) {
        panelClosing();
        return QObject::eventFilter(watched, event);
    }
    if (!monitoring)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claims every key, so that no shortcut of the application fires instead of reaching the recorder.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (auto read = keyEvent(*key))
            return handle(*read);
        // Auto-repeats of a key being tried are swallowed too; releases of ordinary keys pass.
        return event->type() == QEvent::KeyPress;
    }
    default:
        // Events other than keys pass through, which keeps the Cancel button clickable while
        // recording.
        return QObject::eventFilter(watched, event);
    }
}
