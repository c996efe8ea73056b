// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAction/SafetyGuard.h"

#include "ZorvikKit/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

// Delete and BackSpace are one key in the brain's vocabulary ("delete" is the key left of the backslash),
// so both spellings of it count the same.
QString canonicalKey(const QString& key)
{
    return key == u"backspace" ? QStringLiteral("delete") : key;
}

// One combination in the reduced form used for comparing: the Linux modifier bits and the
// canonical key name, so different spellings of the same keys become equal.
struct Destructive {
    unsigned modifiers;
    QString key;
};

const std::vector<Destructive>& destructiveSet()
{
    // Parsed once, on the first check; initialising a local static is thread-safe, so callers on
    // several threads can share it.
    static const std::vector<Destructive> set = [] {
        std::vector<Destructive> parsed;
        for (const QString& spelling : SafetyGuard::destructiveKeys()) {
            const auto combo = KeyCombo::parse(spelling);
            // Each spelling in destructiveKeys() has to name a key, because the parse result is
            // used directly. "ctrl+alt+backspace" becomes modifiers 1 + 4 = 5 with the key
            // "delete", the same entry as "ctrl+alt+delete".
            parsed.push_back({combo->modifiers(), canonicalKey(combo->key)});
        }
        return parsed;
    }();
    return set;
}

} // namespace

// Entries must be lower-case, because isProtected() lowers only the application's identifier and
// name. Short entries such as "st" are workable since names are compared whole and not searched
// for inside longer words.
const QStringList& SafetyGuard::protectedApps()
{
    static const QStringList apps {
        QStringLiteral("com.apple.terminal"),
        QStringLiteral("com.googlecode.iterm2"),
        QStringLiteral("com.apple.keychainaccess"),
        QStringLiteral("1password"),
        QStringLiteral("com.1password"),
        QStringLiteral("com.agilebits"),
        QStringLiteral("terminal"),
        QStringLiteral("iterm"),
        QStringLiteral("keychain"),
        // Linux terminals and password managers, by desktop-file id, WM_CLASS or name.
        QStringLiteral("xterm"),
        QStringLiteral("gnome-terminal"),
        QStringLiteral("konsole"),
        QStringLiteral("kitty"),
        QStringLiteral("alacritty"),
        QStringLiteral("foot"),
        QStringLiteral("tilix"),
        QStringLiteral("wezterm"),
        QStringLiteral("terminator"),
        QStringLiteral("urxvt"),
        QStringLiteral("rxvt"),
        QStringLiteral("terminology"),
        QStringLiteral("guake"),
        QStringLiteral("yakuake"),
        QStringLiteral("org.gnome.console"),
        QStringLiteral("kgx"),
        QStringLiteral("keepassxc"),
        QStringLiteral("keepass"),
        QStringLiteral("bitwarden"),
        QStringLiteral("seahorse"),
        QStringLiteral("kwalletmanager"),
        QStringLiteral("st"),
        QStringLiteral("st-256color"),
        QStringLiteral("sakura"),
        QStringLiteral("ghostty"),
        QStringLiteral("ptyxis"),
        QStringLiteral("blackbox"),
        QStringLiteral("xfce4-terminal"),
        QStringLiteral("mate-terminal"),
        QStringLiteral("lxterminal"),
        QStringLiteral("qterminal"),
        QStringLiteral("cool-retro-term"),
    };
    return apps;
}

// Any spelling KeyCombo::parse() understands will do. Since cmd and ctrl give the same modifier,
// "cmd+q" covers "ctrl+q" as well.
const QStringList& SafetyGuard::destructiveKeys()
{
    static const QStringList keys {
        QStringLiteral("cmd+q"),
        QStringLiteral("cmd+shift+delete"),
        QStringLiteral("cmd+delete"),
        QStringLiteral("cmd+shift+q"),
        // What closes a window or ends the session on a Linux desktop.
        QStringLiteral("alt+f4"),
        QStringLiteral("ctrl+alt+delete"),
        QStringLiteral("ctrl+alt+backspace"),
    };
    return keys;
}

const QStringList& SafetyGuard::irreversibleVerbs()
{
    static const QStringList verbs {
        QStringLiteral("send"),
        QStringLiteral("delete"),
        QStringLiteral("purchase"),
        QStringLiteral("buy"),
        QStringLiteral("pay"),
        QStringLiteral("submit"),
        QStringLiteral("post"),
        QStringLiteral("publish"),
    };
    return verbs;
}

bool SafetyGuard::isProtected(const std::optional<QString>& bundleID, const std::optional<QString>& appName)
{
    // A missing identifier or name becomes empty text, which matches nothing because the list has
    // no empty entry.
    const QString id = Text::lowercased(bundleID.value_or(QString()));
    const QString name = Text::lowercased(appName.value_or(QString()));
    // Whole names only: the identifier, each of its dotted parts, the name and each word of it. An entry
    // with dots is a maker's prefix too ("com.agilebits" covers all of that maker's applications).
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // "org.kde.konsole" yields "org", "kde" and "konsole", and the last is in the list; a window
    // named "GNOME Terminal" is caught by its second word.
    QStringList names = id.split(u'.', Qt::SkipEmptyParts) + name.split(spaces, Qt::SkipEmptyParts);
    // The parts of the identifier hold no dots, so an entry like "org.gnome.console" can match it
    // only as a whole.
    names << id << name;
    const auto& apps = protectedApps();
    // The dot added to the prefix keeps the match on a part boundary: "com.1password" covers
    // "com.1password.app" but not "com.1passwordx".
    return std::any_of(apps.begin(), apps.end(),
        [&](const QString& app) { return names.contains(app) || (app.contains(u'.') && id.startsWith(app + u'.')); });
}

std::optional<QString> SafetyGuard::refuseTyping(
    const std::optional<QString>& bundleID, const std::optional<QString>& appName) const
{
    if (!bundleID && appName == unidentifiedName())
        return unidentifiedApp();
    if (!isProtected(bundleID, appName))
        return std::nullopt;
    return refusal(appName);
}

QString SafetyGuard::refusal(const std::optional<QString>& appName)
{
    return QStringLiteral("won't type into ") + appName.value_or(QStringLiteral("a protected app"))
        + QStringLiteral(" — do that one yourself");
}

QString SafetyGuard::unidentifiedApp()
{
    return QStringLiteral("won't type into a window whose app I can't tell — do that one yourself");
}

std::optional<QString> SafetyGuard::confirmKey(const QString& combo) const
{
    const auto parsed = KeyCombo::parse(combo);
    // Text that names no key, such as "cmd" alone, needs no confirmation here.
    if (!parsed || !isDestructive(*parsed))
        return std::nullopt;
    // Quotes the combination as it was asked for, not in its reduced form.
    return combo + QStringLiteral(" is destructive — confirm before I press it");
}

std::optional<QString> SafetyGuard::confirmVerb(const QString& text) const
{
    const QString lowered = Text::lowercased(text);
    for (const QString& verb : irreversibleVerbs()) {
        // The verb may stand anywhere, also inside a longer word: "Resend code" matches "send".
        // Only the comparison uses the lowered copy; the sentence keeps the original text.
        if (lowered.contains(verb))
            return u'"' + text + u'"' + QStringLiteral(" is irreversible — confirm before I do it");
    }
    return std::nullopt;
}

bool SafetyGuard::isDestructive(const KeyCombo& combo)
{
    // The asked combination is reduced just as the list was, so "command+backspace" becomes 1 with
    // "delete" and equals "cmd+delete". Modifiers must agree exactly: "cmd+shift+q" is found only
    // because it has an entry of its own beside "cmd+q".
    const unsigned modifiers = combo.modifiers();
    const QString key = canonicalKey(combo.key);
    const auto& set = destructiveSet();
    return std::any_of(
        set.begin(), set.end(), [&](const Destructive& d) { return d.modifiers == modifiers && d.key == key; });
}
