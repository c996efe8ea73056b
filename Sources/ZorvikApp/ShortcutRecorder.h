// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/HotkeyBinding.h"
#include "ZorvikKit/ShortcutStore.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QLabel;

// A small floating panel that records one keyboard shortcut: it swallows the application's key events while it
// is shown, previews the modifiers as they are held, and hands an accepted combination to `onCapture` (once)
// or, when the user gives up, calls `onCancel` (once). A refused combination keeps the panel open with the
// reason under the glyphs. Main thread only.
class ShortcutRecorder final : public QObject {
    Q_OBJECT

public:
    // One key event as the recorder reads it: a key going down, or the held modifiers changing. Flags are in
    // the shortcut code space (ModifierFlags bits).
    struct KeyEvent {
        enum class Kind { keyDown, modifiersChanged };
        Kind kind = Kind::keyDown;
        quint64 flags = 0;
        quint16 keyCode = 0;
        // The key as the keyboard labels it, for the refusal of a key the shortcut grammar cannot name.
        QString keyName {};
        bool operator==(const KeyEvent&) const = default;
    };

    using Capture = std::function<void(const HotkeyBinding& binding)>;
    using Cancel = std::function<void()>;

    static constexpr quint16 escapeKeyCode = 53;

    ShortcutRecorder(ShortcutStore::Which which, Capture onCapture, Cancel onCancel);
    ~ShortcutRecorder() override;

    // Builds the panel and starts listening; nothing while the panel is shown.
    void show();
    // Says in the note, while the panel shows, that the current binding is one the desktop uses too.
    void warnIfReserved(const HotkeyBinding& current);
    // Stops listening and closes the panel without calling `onCancel`.
    void close();
    // Reads one key event; true when it is consumed (always).
    bool handle(const KeyEvent& event);

    // The recorder's reading of a Qt key event: key presses and modifier presses and releases; nothing for
    // other keys' releases and for auto-repeats.
    static std::optional<KeyEvent> keyEvent(const QKeyEvent& event);
    // A Qt key's code in the shortcut code space, or nothing for a key the shortcut grammar has no name for.
    static std::optional<quint16> keyCode(int qtKey);

    ShortcutStore::Which which() const { return recorded; }
    // What shows (for the owner and for tests).
    QDialog* panelWidget() const { return panel; }
    QString previewText() const;
    QString noteText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit(quint64 modifiers, std::optional<quint16> keyCode, const QString& keyName = {});
    void showGlyphs(const QString& glyphs);
    void stopListening();
    void cancelPressed();
    // The panel was closed by its own close control.
    void panelClosing();
    void detachLabels();

    const ShortcutStore::Which recorded;
    const Capture onCapture;
    const Cancel onCancel;
    // Outlive the panel, which borrows them while it is shown.
    const std::unique_ptr<QLabel> preview;
    const std::unique_ptr<QLabel> note;
    QPointer<QDialog> panel;
    bool monitoring = false;
    quint64 heldPeak = 0;
};
