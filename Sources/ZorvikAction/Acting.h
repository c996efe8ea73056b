// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContract/ActionOutcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Every computer action the assistant performs goes through this interface. Calls are synchronous (they
// return when the action is over, waits included), may come from any thread, and never throw: a failure
// is an outcome with `ok` false, no image, or empty text. Points are global screen coordinates with the
// origin at the top-left corner of the first screen and y growing downward; character counts are counts
// of characters as the user sees them.
class Acting {
public:
    virtual ~Acting() = default;

    virtual ActionOutcome insertTextIntoFocusedField(const QString& text) = 0;
    virtual ActionOutcome pasteViaClipboard(const QString& text) = 0;
    virtual ActionOutcome typeText(const QString& text) = 0;
    // One combination written as words joined by "+", such as "cmd+shift+q".
    virtual ActionOutcome pressKey(const QString& combo) = 0;
    // Moves the assistant's overlay cursor, never the user's pointer.
    virtual ActionOutcome moveCursor(double x, double y) = 0;
    virtual ActionOutcome clickAt(double x, double y) = 0;
    // Scrolls by whole lines; an engine without scrolling of its own says so.
    virtual ActionOutcome scrollAt(double x, double y, const QString& direction, int amount);
    // A PNG image of the screen.
    virtual std::optional<QByteArray> captureScreen() = 0;
    // The text the frontmost application shows, at most `maxChars` characters.
    virtual QString readScreenText(int maxChars) = 0;
};
