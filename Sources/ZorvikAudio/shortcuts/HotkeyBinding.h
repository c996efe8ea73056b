// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/shortcuts/PushToTalkMonitor.h"

#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

// A validated keyboard shortcut: either at least two modifiers held on their own, or modifiers with exactly
// one key from the key table. Built from spec text ("ctrl+option", "<ctrl>+<shift>+<space>") or from a
// recorded combination; `spec` is always the canonical text, whatever form the input had.
class HotkeyBinding {
public:
    class Refusal {
    public:
        enum class Kind { unknownKey, systemShortcut, empty, tooManyKeys, needsModifiers, needsTwoModifiers };

        static Refusal unknownKey(const QString& token) { return {Kind::unknownKey, token}; }
        static Refusal systemShortcut(const QString& name) { return {Kind::systemShortcut, name}; }
        static Refusal empty() { return {Kind::empty, {}}; }
        static Refusal tooManyKeys() { return {Kind::tooManyKeys, {}}; }
        static Refusal needsModifiers() { return {Kind::needsModifiers, {}}; }
        static Refusal needsTwoModifiers() { return {Kind::needsTwoModifiers, {}}; }

        Kind kind() const { return what; }
        // The offending token (unknownKey) or what the system uses the combination for (systemShortcut).
        const QString& text() const { return carried; }
        // The sentence the shortcut recorder shows.
        QString message() const;

        bool operator==(const Refusal&) const = default;

    private:
        Refusal(Kind kind, QString text)
            : what(kind)
            , carried(std::move(text))
        {
        }
        Kind what;
        QString carried;
    };

    // A combination the desktop keeps for itself.
    struct Denied {
        quint64 modifiers = 0;
        quint16 keyCode = 0;
        bool operator==(const Denied&) const = default;
    };

    struct ModifierRow {
        quint64 flag;
        QString glyph;
        QString token;
    };

    struct KeyRow {
        QString token;
        QString glyph;
        quint16 code;
        QStringList aliases;
    };

    struct KeyName {
        QString glyph;
        QString token;
    };

    using Result = std::variant<HotkeyBinding, Refusal>;

    static const QString holdEnvKey; // "HALVO_PTT_KEY"
    static const QString holdDefault; // "ctrl+option"
    static const QString toggleEnvKey; // "HOTKEY"
    static const QString toggleDefault; // "<ctrl>+<shift>+<space>"
    static constexpr quint64 bindableModifiers = 0x9e0000;
    // Codes for keys the original code space has no name for.
    static constexpr quint16 forwardDeleteKeyCode = 117;
    static constexpr quint16 printKeyCode = 0x80;

    // The binding as this desktop writes it: "Ctrl+Alt", "Ctrl+Shift+Space", "Super+K".
    const QString& glyphs() const { return glyphText; }
    // One name per key, for keycaps: {"Ctrl", "Alt"}.
    QStringList keycaps() const;
    // The binding as a voice reads it: "Control Alt".
    QString spoken() const;
    const QString& spec() const { return specText; }
    const PushToTalkMonitor::Shortcut& shortcut() const { return watched; }
    quint64 modifiers() const { return watched.modifiers; }
    std::optional<quint16> keyCode() const { return watched.keyCode; }

    bool operator==(const HotkeyBinding&) const = default;

    // The hold-to-talk binding from the stored spec, else the environment's, else the default. A stored spec
    // that is refused leaves the shortcut unbound: nothing else is tried then.
    static std::optional<HotkeyBinding> hold(const std::optional<QString>& stored, const QProcessEnvironment& env);
    // The start/stop binding likewise; unbound as well when it would watch the same shortcut as `hold`.
    static std::optional<HotkeyBinding> toggle(
        const std::optional<QString>& stored, const QProcessEnvironment& env, const std::optional<HotkeyBinding>& hold);
    // The first of stored and env that is not blank (only spaces and tabs), else the fallback.
    static QString spec(
        const std::optional<QString>& stored, const std::optional<QString>& env, const QString& fallback);

    static Result validated(const QString& spec);
    // What the desktop uses this combination for, when it keeps it for itself (a binding stored before the
    // desktop's table named it).
    std::optional<QString> reservedFor() const;
    static std::optional<HotkeyBinding> parse(const QString& spec);
    // A stored shortcut: as `parse`, except that a combination the desktop keeps for itself still loads.
    static std::optional<HotkeyBinding> loaded(const QString& spec);
    static Result make(quint64 modifiers, std::optional<quint16> keyCode);
    // A possibly incomplete combination as key names ("Ctrl+Alt"), or as spec tokens ("ctrl+option").
    static QString describe(quint64 modifiers, std::optional<quint16> keyCode, bool glyph);
    // The sentence with every written shortcut in it put as a voice reads it: "hold Ctrl+Alt" becomes
    // "hold Control Alt" (speech engines spell out or drop the "+").
    static QString spokenForm(const QString& sentence);

    // The read-only tables behind the grammar.
    static const std::vector<ModifierRow>& modifierOrder();
    static const QHash<QString, quint64>& modifierTokens();
    static const std::vector<KeyRow>& keyTable();
    static const QHash<QString, quint16>& keyTokens();
    static const QHash<quint16, KeyName>& keyNames();
    static const QSet<quint16>& functionKeyCodes();
    static const QHash<Denied, QString>& systemShortcuts();

private:
    HotkeyBinding(QString glyphs, QString spec, PushToTalkMonitor::Shortcut shortcut);

    static Result read(const QString& spec, bool reservedAllowed);
    static Result check(quint64 modifiers, std::optional<quint16> keyCode, bool reservedAllowed);

    QString glyphText;
    QString specText;
    PushToTalkMonitor::Shortcut watched;
};

size_t qHash(const HotkeyBinding::Denied& denied, size_t seed = 0);
