// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchCaptionStream.h"

#include "ZorvikKit/Text.h"

// Compares each trimmed caption with the one shown and answers only when the display should
// change.
std::optional<QString> NotchCaptionStream::accept(const QString& caption)
{
    const QString trimmed = Text::trimmed(caption);
    if (trimmed.isEmpty()) {
        if (shown.isEmpty())
            return std::nullopt;
        shown.clear();
        return QString();
    }
    if (trimmed == shown)
        return std::nullopt;
    const qsizetype length = Text::length(trimmed);
    // With "Open the calendar" shown, "open the" is held back in any letter case, while "Ope",
    // below the minimum, replaces it.
    if (length >= fragmentMinimum && length < Text::length(shown)) {
        const QString current = Text::lowercased(shown);
        const QString fragment = Text::lowercased(trimmed);
        if (current.startsWith(fragment) || current.endsWith(fragment))
            return std::nullopt;
    }
    shown = Text::prefix(trimmed, maxLength);
    return shown;
}
