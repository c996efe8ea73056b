// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/KeyCombo.h"

#include "ZorvikKit/Text.h"

#include <QList>

namespace {

std::optional<quint64> modifierFlag(const QString& word)
{
    if (word == u"cmd" || word == u"command")
        return KeyCombo::command;
    if (word == u"shift")
        return KeyCombo::shift;
    if (word == u"ctrl" || word == u"control")
        return KeyCombo::control;
    if (word == u"opt" || word == u"option" || word == u"alt")
        return KeyCombo::option;
    return std::nullopt;
}

} // namespace

std::optional<KeyCombo> KeyCombo::parse(QStringView text)
{
    KeyCombo combo;
    for (QStringView piece : text.split(u'+', Qt::SkipEmptyParts)) {
        const QString word = Text::trimmed(Text::lowercased(piece));
        if (word.isEmpty())
            continue;
        // Flags add up, so modifiers may come in any order or twice, while a later key word
        // replaces an earlier one: "q+cmd+w" gives command and "w".
        if (const auto flag = modifierFlag(word))
            combo.flags |= *flag;
        else
            combo.key = word;
    }
    // Modifiers alone, as in "cmd+shift", are no combination. Nor can "+" itself be the key, since
    // it is the separator.
    if (combo.key.isEmpty())
        return std::nullopt;
    return combo;
}

unsigned KeyCombo::modifiers() const
{
    unsigned result = 0;
    // Both flags fold into one key, so "cmd+q" and "ctrl+q" give the same result, and
    // "cmd+shift+t" gives 1 + 2 = 3.
    if (flags & (command | control))
        result |= ctrlKey;
    if (flags & shift)
        result |= shiftKey;
    if (flags & option)
        result |= altKey;
    return result;
}
