// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>
#include <QStringView>

#include <optional>
#include <vector>

// Synthesised keyboard and pointer events, posted as if they came from the user's devices.
class SyntheticInput {
public:
    enum class Post {
        sent,
        noEventSource, // no connection to the display that takes synthesised events
        notSynthesizable, // the events could not be made
    };

    struct PointerEvent {
        enum class Kind { move, leftDown, leftUp, wheel };
        Kind kind = Kind::move;
        QPointF at;
        // Wheel events only: whole lines, positive upward.
        qint32 lines = 0;
    };

    virtual ~SyntheticInput() = default;

    virtual bool hasEventSource() = 0;
    // One combination: `keyCode` and `flags` as the brain's vocabulary has them (see SystemActor::keyCodes
    // and KeyCombo::Flag); the modifier keys are held around the key.
    virtual Post pressKey(quint16 keyCode, quint64 flags) = 0;
    // Types the text character by character into whatever has keyboard focus. Characters the keyboard
    // cannot produce may use a spare key remapped for them; `endTyping` puts such keys back.
    virtual Post typeText(QStringView text) = 0;
    virtual void endTyping() = 0;
    virtual Post postPointer(const std::vector<PointerEvent>& events) = 0;
    virtual std::optional<QPointF> pointerPosition() = 0;
    virtual bool warpPointer(QPointF to) = 0;
    // Whether a modifier key (Shift, Ctrl, Alt, Super, …) is held down right now; one would leak into
    // whatever is typed.
    virtual bool modifiersHeld() = 0;
    // Lets go of the held modifier keys.
    virtual void releaseModifiers() = 0;
};
