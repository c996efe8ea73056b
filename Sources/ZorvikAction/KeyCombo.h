// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// A key combination as the brain spells it: words joined by "+" ("cmd+shift+t", "Cmd + Q", "q+cmd"). Case,
// spaces, tabs and empty pieces do not matter; modifier words become flags and the last other word is the
// key. The flags keep the values of the key-event flags the brain's vocabulary was written for.
struct KeyCombo {
    enum Flag : quint64 {
        command = 0x100000,
        shift = 0x20000,
        control = 0x40000,
        option = 0x80000,
    };

    // The modifier keys a combination holds on a Linux desktop: "cmd" is Ctrl there (the primary shortcut
    // modifier of Linux applications), "option" is Alt.
    enum Modifier : unsigned {
        ctrlKey = 1,
        shiftKey = 2,
        altKey = 4,
    };

    quint64 flags = 0;
    // Lower-case, without surrounding white space.
    QString key;

    // Nothing when no piece names a key.
    static std::optional<KeyCombo> parse(QStringView text);

    unsigned modifiers() const;

    friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};
