// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAction/AccessibilityTree.h"
#include "ZorvikAction/Acting.h"
#include "ZorvikAction/CaptureVeil.h"
#include "ZorvikAction/Clipboard.h"
#include "ZorvikAction/OrbInput.h"
#include "ZorvikAction/SafetyGuard.h"
#include "ZorvikAction/ScreenCapture.h"
#include "ZorvikAction/SyntheticInput.h"
#include "ZorvikAction/WindowSystem.h"
#include "ZorvikAction/cursor/VirtualCursor.h"
#include "ZorvikKit/Clock.h"

#include <QHash>
#include <QPointF>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The actor that really acts on the desktop: synthesised keys, typing and pointer events, accessibility
// presses and value writes, clipboard paste, screen capture and screen text. Every operation runs on the
// caller's thread and may block it (the orb's flight before a click off the main thread, a pointer restore,
// a paste). Key events are never posted into a terminal or password manager, whichever window holds the
// keyboard at the moment of posting.
class SystemActor final : public Acting {
public:
    // `input` and `windows` are required; without the others the actor does without accessibility presses
    // and writes, pasting, capture or screen text. Without a veil, only the overlay cursor leaves the screen
    // for a capture.
    struct Platform {
        std::shared_ptr<SyntheticInput> input;
        std::shared_ptr<AccessibilityTree> accessibility;
        std::shared_ptr<WindowSystem> windows;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<ScreenCapture> screen;
        std::shared_ptr<CaptureVeil> veil;
    };

    // The last point the actor sent the overlay cursor to; shared by operations on any thread.
    class OrbPosition {
    public:
        std::optional<QPointF> point() const;
        void setPoint(QPointF point);

    private:
        mutable std::mutex lock;
        std::optional<QPointF> last;
    };

    // Characters posted between two checks of the window that holds the keyboard.
    static constexpr qsizetype typingChunk = 32;
    // How long typing waits, before each chunk and each key, for held modifier keys to be let go before
    // releasing them itself.
    static constexpr Clock::Duration modifierWait {1000};
    // How long a paste waits for the focused window to take the text from the clipboard, and how long the
    // text stays on the clipboard after the paste key at least.
    static constexpr Clock::Duration pasteWait {1000};
    static constexpr Clock::Duration pasteMinimum {250};

    SystemActor(std::shared_ptr<VirtualCursor> cursor, Platform platform, Clock& clock = Clock::system());

    // Key names to the key codes of the brain's vocabulary.
    static const QHash<QString, quint16>& keyCodes();
    // A combination's key code and flags; nothing when it names no key of the table.
    static std::optional<std::pair<quint16, quint64>> parse(const QString& combo);

    ActionOutcome insertTextIntoFocusedField(const QString& text) override;
    ActionOutcome pasteViaClipboard(const QString& text) override;
    ActionOutcome typeText(const QString& text) override;
    ActionOutcome pressKey(const QString& combo) override;
    ActionOutcome moveCursor(double x, double y) override;
    ActionOutcome clickAt(double x, double y) override;
    ActionOutcome scrollAt(double x, double y, const QString& direction, int amount) override;
    std::optional<QByteArray> captureScreen() override;
    QString readScreenText(int maxChars) override;

    std::vector<OrbInput::WindowRef> onScreenWindows();
    // The focused element of the frontmost application (never one of ours).
    std::shared_ptr<AccessibleElement> focusedElement();
    static std::optional<QString> value(AccessibleElement& element);

private:
    using PointerEvent = SyntheticInput::PointerEvent;

    ActionOutcome deliver(QPointF at, const QString& verb, const std::vector<PointerEvent>& events);
    bool restorePointer(QPointF to);
    void fly(QPointF to, bool waitForArrival);
    std::optional<ActionOutcome> unusablePoint(const QString& doing, const QString& preposition, double x, double y);
    std::optional<ActionOutcome> focusRefusal(const QString& nothingDone);
    void letGoOfModifiers();
    void walk(AccessibleElement& element, int depth, QString& into, qsizetype& count, qsizetype cap);

    std::shared_ptr<VirtualCursor> cursor;
    OrbPosition orb;
    Platform platform;
    Clock& clock;
    SafetyGuard safety;
    qint32 ownPid;
};
