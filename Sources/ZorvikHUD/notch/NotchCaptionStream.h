// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>

#include <optional>

// Filters the stream of captions the dashboard shows, so it never flickers back to a shorter fragment of what
// it already shows (a recogniser revising its partial text). A plain value; main thread.
class NotchCaptionStream {
public:
    // Captions are cut to this many characters.
    static constexpr qsizetype maxLength = 240;
    // A shorter caption that the shown one begins or ends with is held back only from this length on.
    static constexpr qsizetype fragmentMinimum = 4;

    // The caption to show (empty: clear it), or nothing when nothing new is to be shown.
    std::optional<QString> accept(const QString& caption);

    const QString& text() const { return shown; }

private:
    QString shown;
};
