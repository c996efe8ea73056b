// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/shortcuts/HotkeyBinding.h"

#include "ZorvikAudio/SpaceTrimmed.h"

#include <QRegularExpression>

#include <bit>

using namespace ModifierFlags;

// Turns shortcut text or a recorded combination into a checked binding, or into a refusal that
// carries a sentence for the user. Text goes through read, which gathers modifier flags and at
// most one key code; recorded combinations enter through make; both end in check, which holds the
// rules and renders the glyph text and the canonical spec from the same values. Stored shortcuts
// take the same path but may keep a combination the desktop reserves. The lookup tables are built
// on first use, and the key lookups all derive from keyTable, so a new row there reaches parsing,
// naming and function-key detection together.
const QString HotkeyBinding::holdEnvKey = QStringLiteral("HALVO_PTT_KEY");
const QString HotkeyBinding::holdDefault = QStringLiteral("ctrl+option");
const QString HotkeyBinding::toggleEnvKey = QStringLiteral("HOTKEY");
const QString HotkeyBinding::toggleDefault = QStringLiteral("<ctrl>+<shift>+<space>");

namespace {

bool isBlank(const QString& text)
{
    return spaceTrimmed(text).isEmpty();
}

// Counts set bits, which equals the number of modifiers only while each flag is a single bit;
// check masks the value first so that no other bits are counted.
int flagCount(quint64 modifiers)
{
    return std::popcount(modifiers);
}

// Modifiers come out in modifierOrder, not in the order typed or pressed, and the key comes last.
// A code without a name is silently left out, which is why check refuses such codes before it
// renders.
QStringList names(quint64 modifiers, std::optional<quint16> keyCode, bool glyph)
{
    QStringList parts;
    for (const auto& row : HotkeyBinding::modifierOrder()) {
        if (modifiers & row.flag)
            parts << (glyph ? row.glyph : row.token);
    }
    if (keyCode) {
        const auto& keys = HotkeyBinding::keyNames();
        if (auto found = keys.constFind(*keyCode); found != keys.cend())
            parts << (glyph ? found->glyph : found->token);
    }
    return parts;
}

// The token form can be read back: each token used here is also accepted by read, so a stored spec
// yields the same flags and key code.
QString render(quint64 modifiers, std::optional<quint16> keyCode, bool glyph)
{
    return names(modifiers, keyCode, glyph).join(u'+');
}

// How a key name is read aloud where it differs from how it is written.
const QHash<QString, QString>& spokenNames()
{
    // Looked up by the exact glyph text, case included, so an entry must match the spelling in
    // modifierOrder or keyTable.
    static const QHash<QString, QString> words {
        {QStringLiteral("Ctrl"), QStringLiteral("Control")},
        {QStringLiteral("Fn"), QStringLiteral("Function")},
        {QStringLiteral("Esc"), QStringLiteral("Escape")},
    };
    return words;
}

} // namespace

QString HotkeyBinding::Refusal::message() const
{
    switch (what) {
    case Kind::unknownKey:
        return QStringLiteral("I don't know the key \"%1\". Try letters, digits, the arrows, space, return, tab, or a "
                              "function key.")
            .arg(carried);
    case Kind::systemShortcut:
        return QStringLiteral("Your desktop already uses that for %1. Pick another combination.").arg(carried);
    case Kind::empty:
        return QStringLiteral("Press the keys you want to use.");
    case Kind::tooManyKeys:
        return QStringLiteral("One key at a time, plus the modifiers you hold with it.");
    case Kind::needsModifiers:
        return QStringLiteral("Hold at least two modifiers with it (Ctrl, Alt, Shift, Super) — on its own, that key "
                              "would fire every time you typed.");
    case Kind::needsTwoModifiers:
        return QStringLiteral(
            "One modifier on its own fires constantly. Hold two together, like Ctrl+Alt, or add a key.");
    }
    // Each Kind returns above. A new Kind needs its own case, because reaching this point is
    // undefined behaviour in a release build.
    Q_UNREACHABLE();
}

// Hashes the same two fields that equality compares, as QHash requires for its keys.
size_t qHash(const HotkeyBinding::Denied& denied, size_t seed)
{
    return qHashMulti(seed, denied.modifiers, denied.keyCode);
}

// Private, and called only from check, so a binding built from parts has passed the rules and its
// three parts describe one combination.
HotkeyBinding::HotkeyBinding(QString glyphs, QString spec, PushToTalkMonitor::Shortcut shortcut)
    : glyphText(std::move(glyphs))
    , specText(std::move(spec))
    , watched(shortcut)
{
}

// The row order fixes the order of names in both the displayed text and the canonical spec:
// "shift+ctrl+a" is stored as "ctrl+shift+a".
const std::vector<HotkeyBinding::ModifierRow>& HotkeyBinding::modifierOrder()
{
    static const std::vector<ModifierRow> rows {
        {control, QStringLiteral("Ctrl"), QStringLiteral("ctrl")},
        {option, QStringLiteral("Alt"), QStringLiteral("option")},
        {shift, QStringLiteral("Shift"), QStringLiteral("shift")},
        {command, QStringLiteral("Super"), QStringLiteral("cmd")},
        {function, QStringLiteral("Fn"), QStringLiteral("fn")},
    };
    return rows;
}

// Left and right variants map to one flag, so "ctrl_l" and "right_ctrl" both mean control and the
// side is not kept.
const QHash<QString, quint64>& HotkeyBinding::modifierTokens()
{
    static const QHash<QString, quint64> tokens = [] {
        const std::pair<quint64, QStringList> groups[] = {
            {control, {"ctrl", "control", "ctrl_l", "ctrl_r", "left_ctrl", "right_ctrl"}},
            {option,
                {"alt", "option", "opt", "alt_l", "alt_r", "alt_gr", "left_option", "right_option", "left_alt",
                    "right_alt"}},
            {shift, {"shift", "shift_l", "shift_r", "left_shift", "right_shift"}},
            {command, {"cmd", "command", "super", "win", "meta", "cmd_l", "cmd_r"}},
            {function, {"fn", "function"}},
        };
        QHash<QString, quint64> map;
        for (const auto& [flag, names] : groups) {
            for (const auto& name : names)
                map.insert(name, flag);
        }
        return map;
    }();
    return tokens;
}

const std::vector<HotkeyBinding::KeyRow>& HotkeyBinding::keyTable()
{
    static const std::vector<KeyRow> rows = [] {
        std::vector<KeyRow> table {
            {"space", QStringLiteral("Space"), 49, {"spacebar"}},
            {"return", QStringLiteral("Enter"), 36, {"enter"}},
            {"tab", QStringLiteral("Tab"), 48, {}},
            {"esc", QStringLiteral("Esc"), 53, {"escape"}},
            // "delete" names the key left of the backslash, which this desktop's keyboards label Backspace.
            {"delete", QStringLiteral("Backspace"), 51, {"backspace"}},
            {"left", QStringLiteral("Left"), 123, {}},
            {"right", QStringLiteral("Right"), 124, {}},
            {"down", QStringLiteral("Down"), 125, {}},
            {"up", QStringLiteral("Up"), 126, {}},
        };
        // Physical positions of the US ANSI layout.
        const std::pair<char, quint16> letters[]
            = {{'a', 0}, {'s', 1}, {'d', 2}, {'f', 3}, {'h', 4}, {'g', 5}, {'z', 6}, {'x', 7}, {'c', 8}, {'v', 9},
                {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16}, {'t', 17}, {'o', 31}, {'u', 32},
                {'i', 34}, {'p', 35}, {'l', 37}, {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46}};
        // The token is the lower-case letter and the glyph the upper-case one: 'k' becomes token
        // "k", glyph "K", code 40.
        for (const auto& [letter, code] : letters)
            table.push_back({QString(QChar(letter)), QString(QChar(letter).toUpper()), code, {}});
        const std::pair<char, quint16> digits[] = {{'1', 18}, {'2', 19}, {'3', 20}, {'4', 21}, {'5', 23}, {'6', 22},
            {'7', 26}, {'8', 28}, {'9', 25}, {'0', 29}};
        for (const auto& [digit, code] : digits)
            table.push_back({QString(QChar(digit)), QString(QChar(digit)), code, {}});
        const quint16 functionCodes[]
            = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
        // Entry n - 1 holds the code of key n, so f1 gets 122 and f20 gets 90. The loop bound must
        // equal the length of the array.
        for (int n = 1; n <= 20; ++n)
            table.push_back({QStringLiteral("f%1").arg(n), QStringLiteral("F%1").arg(n), functionCodes[n - 1], {}});
        // Keys this desktop's keyboards have and its shortcuts use; named so that the desktop's own
        // combinations with them can be recognised and refused.
        table.push_back({"forward_delete", QStringLiteral("Delete"), forwardDeleteKeyCode, {"del"}});
        table.push_back({"print", QStringLiteral("Print"), printKeyCode, {"print_screen", "sysrq"}});
        return table;
    }();
    return rows;
}

// Maps both tokens and aliases to codes. They must be written in lower case with underscores for
// spaces, because read normalises its input to that form before looking it up.
const QHash<QString, quint16>& HotkeyBinding::keyTokens()
{
    static const QHash<QString, quint16> tokens = [] {
        QHash<QString, quint16> map;
        for (const auto& row : keyTable()) {
            map.insert(row.token, row.code);
            for (const auto& alias : row.aliases)
                map.insert(alias, row.code);
        }
        return map;
    }();
    return tokens;
}

const QHash<quint16, HotkeyBinding::KeyName>& HotkeyBinding::keyNames()
{
    static const QHash<quint16, KeyName> names = [] {
        QHash<quint16, KeyName> map;
        for (const auto& row : keyTable()) {
            // The first row with a given code names it; a later row with the same code would add
            // tokens to parse but not change how the key is written.
            if (!map.contains(row.code))
                map.insert(row.code, {row.glyph, row.token});
        }
        return map;
    }();
    return names;
}

// Finds function keys by the shape of their token, an "f" followed by digits only. These are the
// keys check accepts with fewer than two modifiers.
const QSet<quint16>& HotkeyBinding::functionKeyCodes()
{
    static const QSet<quint16> codes = [] {
        QSet<quint16> set;
        for (const auto& row : keyTable()) {
            const QStringView rest = QStringView(row.token).mid(1);
            const bool digitsOnly = std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); });
            // The length test keeps the letter "f" out: nothing follows it, and all_of is true for
            // an empty range. "forward_delete" starts with "f" too but fails the digit test.
            if (row.token.size() > 1 && row.token.startsWith(u'f') && digitsOnly)
                set.insert(row.code);
        }
        return set;
    }();
    return codes;
}

// Entries match on the exact set of modifiers: Ctrl+Alt+T is reserved, while Ctrl+Alt+Shift+T is
// not.
const QHash<HotkeyBinding::Denied, QString>& HotkeyBinding::systemShortcuts()
{
    static const QHash<Denied, QString> reserved = [] {
        // The defaults of GNOME, KDE Plasma, Xfce and Cinnamon, and what the X server takes itself. Our key tap
        // only listens, so a shared combination would fire both.
        std::vector<std::tuple<quint64, QString, QString>> rows = {
            {option, "tab", "switching windows"},
            {option | shift, "tab", "switching windows"},
            {command, "tab", "switching applications"},
            {option, "f1", "the applications menu"},
            {option, "f2", "running a command"},
            {option, "f3", "finding applications"},
            {option, "f4", "closing windows"},
            {option, "f7", "moving windows"},
            {option, "f8", "resizing windows"},
            {option, "f10", "maximising windows"},
            {option, "space", "the window menu"},
            {command, "l", "locking the screen"},
            {control | option, "l", "locking the screen"},
            {command, "d", "showing the desktop"},
            {command, "space", "switching input sources"},
            {control | option, "t", "opening a terminal"},
            {control | option, "forward_delete", "logging out"},
            {control | option, "delete", "stopping the X server"},
            {command, "up", "maximising windows"},
            {command, "down", "restoring windows"},
            {command, "left", "tiling windows"},
            {command, "right", "tiling windows"},
            {0, "print", "screenshots"},
            {shift, "print", "screenshots"},
            {option, "print", "screenshots"},
            {control, "print", "screenshots"},
        };
        for (int n = 1; n <= 12; ++n)
            rows.emplace_back(control | option, QStringLiteral("f%1").arg(n), "switching to a text console");
        for (const char* arrow : {"left", "right", "up", "down"})
            rows.emplace_back(control | option, arrow, "switching workspaces");
        QHash<Denied, QString> map;
        for (const auto& [modifiers, key, name] : rows) {
            // A row whose key name is not in keyTokens is dropped without notice, so a name used
            // above must exist in keyTable.
            if (auto code = keyTokens().constFind(key); code != keyTokens().cend())
                map.insert({modifiers, *code}, name);
        }
        return map;
    }();
    return reserved;
}

QString HotkeyBinding::spec(
    const std::optional<QString>& stored, const std::optional<QString>& env, const QString& fallback)
{
    if (stored && !isBlank(*stored))
        return *stored;
    if (env && !isBlank(*env))
        return *env;
    return fallback;
}

std::optional<HotkeyBinding> HotkeyBinding::hold(const std::optional<QString>& stored, const QProcessEnvironment& env)
{
    // An unset variable becomes nullopt; one that is set but blank is passed over later, in spec.
    const auto fromEnv = env.contains(holdEnvKey) ? std::optional(env.value(holdEnvKey)) : std::nullopt;
    return loaded(spec(stored, fromEnv, holdDefault));
}

// Takes the hold binding already resolved, so that has to be loaded first. The clash test compares
// parsed shortcuts, so "<ctrl>+<alt>" and "ctrl+option" count as the same.
std::optional<HotkeyBinding> HotkeyBinding::toggle(
    const std::optional<QString>& stored, const QProcessEnvironment& env, const std::optional<HotkeyBinding>& hold)
{
    const auto fromEnv = env.contains(toggleEnvKey) ? std::optional(env.value(toggleEnvKey)) : std::nullopt;
    auto binding = loaded(spec(stored, fromEnv, toggleDefault));
    // One combination cannot serve both roles; the hold role keeps it.
    if (binding && hold && hold->shortcut() == binding->shortcut())
        return std::nullopt;
    return binding;
}

std::optional<HotkeyBinding> HotkeyBinding::loaded(const QString& spec)
{
    // A combination saved before the desktop's table named it still loads: nothing the user stored is lost,
    // and the recorder points it out when it is next opened.
    auto result = read(spec, true);
    if (auto* binding = std::get_if<HotkeyBinding>(&result))
        return std::move(*binding);
    return std::nullopt;
}

HotkeyBinding::Result HotkeyBinding::validated(const QString& spec)
{
    return read(spec, false);
}

// Reads the pieces between plus signs in any order. "<ctrl>+<shift>+<space>" loses its brackets,
// sets the control and shift flags, takes key code 49 and goes to check.
HotkeyBinding::Result HotkeyBinding::read(const QString& spec, bool reservedAllowed)
{
    QString text = spec;
    text.remove(u'<').remove(u'>');
    quint64 modifiers = 0;
    std::optional<quint16> keyCode;
    for (const QStringView piece : QStringView(text).split(u'+')) {
        // Trimming comes before the replacement so that outer spaces do not turn into underscores:
        // " Print Screen " becomes "print_screen", an alias in the key table.
        const QString token = piece.trimmed().toString().toLower().replace(u' ', u'_');
        // Empty pieces are skipped, so "ctrl++shift+a" reads like "ctrl+shift+a", and text with no
        // names at all reaches check with nothing set and is refused as empty.
        if (token.isEmpty())
            continue;
        if (auto flag = modifierTokens().constFind(token); flag != modifierTokens().cend()) {
            // Repeating a modifier changes nothing: "ctrl+control" is still one modifier and check
            // refuses it as too few.
            modifiers |= *flag;
            continue;
        }
        auto code = keyTokens().constFind(token);
        if (code == keyTokens().cend())
            return Refusal::unknownKey(token);
        // Any second key is refused, even the same one again, as in "ctrl+shift+a+a".
        if (keyCode)
            return Refusal::tooManyKeys();
        keyCode = *code;
    }
    return check(modifiers, keyCode, reservedAllowed);
}

// Drops the reason for a refusal; use validated where the user has to be told why.
std::optional<HotkeyBinding> HotkeyBinding::parse(const QString& spec)
{
    auto result = validated(spec);
    if (auto* binding = std::get_if<HotkeyBinding>(&result))
        return std::move(*binding);
    return std::nullopt;
}

// Applies the same rules as validated, so a newly recorded combination cannot be one the desktop
// reserves.
HotkeyBinding::Result HotkeyBinding::make(quint64 modifiers, std::optional<quint16> keyCode)
{
    return check(modifiers, keyCode, false);
}

std::optional<QString> HotkeyBinding::reservedFor() const
{
    // The reserved table holds only combinations with a key, so a modifier-only binding has
    // nothing to look up.
    if (!watched.keyCode)
        return std::nullopt;
    if (auto name = systemShortcuts().constFind({watched.modifiers, *watched.keyCode});
        name != systemShortcuts().cend())
        return *name;
    return std::nullopt;
}

HotkeyBinding::Result HotkeyBinding::check(quint64 modifiers, std::optional<quint16> keyCode, bool reservedAllowed)
{
    // Other flag bits are dropped before anything is counted, looked up or stored; a stray bit
    // would otherwise make one modifier pass for two or hide a match in the reserved table.
    const quint64 m = modifiers & bindableModifiers;
    if (!keyCode) {
        if (m == 0)
            return Refusal::empty();
        if (flagCount(m) == 1)
            return Refusal::needsTwoModifiers();
        return HotkeyBinding(render(m, std::nullopt, true), render(m, std::nullopt, false), {m, std::nullopt});
    }
    // A key the table cannot name would be stored as a modifier-only spec, which means another shortcut once
    // it is read back; refuse it instead.
    if (!keyNames().contains(*keyCode))
        return Refusal::unknownKey(QStringLiteral("code %1").arg(*keyCode));
    // Looked up before modifiers are counted, so Alt+Tab is refused with what the desktop uses it
    // for, not with the advice to hold two modifiers.
    const bool reserved = systemShortcuts().contains({m, *keyCode});
    if (reserved && !reservedAllowed)
        return Refusal::systemShortcut(systemShortcuts().value({m, *keyCode}));
    // A stored reserved combination skips the modifier count below, so Super+L still loads
    // although it has only one modifier.
    if (reserved)
        return HotkeyBinding(render(m, keyCode, true), render(m, keyCode, false), {m, keyCode});
    // Ctrl+Shift+Space passes with two modifiers and F5 passes alone, while Shift+Space falls
    // through to the refusal.
    if (flagCount(m) >= 2 || functionKeyCodes().contains(*keyCode))
        return HotkeyBinding(render(m, keyCode, true), render(m, keyCode, false), {m, keyCode});
    return Refusal::needsModifiers();
}

// Renders without going through check, so a single held modifier can be shown while the user is
// still pressing keys.
QString HotkeyBinding::describe(quint64 modifiers, std::optional<quint16> keyCode, bool glyph)
{
    return render(modifiers, keyCode, glyph);
}

QStringList HotkeyBinding::keycaps() const
{
    return names(watched.modifiers, watched.keyCode, true);
}

QString HotkeyBinding::spoken() const
{
    return spokenForm(glyphText);
}

// Matching is case-sensitive and needs at least one "+", so a lone "Ctrl" and spec text such as
// "ctrl+option" stay as written.
QString HotkeyBinding::spokenForm(const QString& sentence)
{
    // A run of key names joined by "+", starting with a modifier: "Ctrl+Alt", "Super+K", "Ctrl+Shift+Space".
    static const QRegularExpression written(QStringLiteral("\\b(?:Ctrl|Alt|Shift|Super|Fn)(?:\\+[A-Za-z0-9]+)+\\b"));
    QString out;
    qsizetype last = 0;
    for (auto it = written.globalMatch(sentence); it.hasNext();) {
        const auto match = it.next();
        // Copies the text between the previous match and this one. In "Hold Ctrl+Esc now" that is
        // "Hold "; then "Control Escape" is added and last moves to 13.
        out += QStringView(sentence).mid(last, match.capturedStart() - last);
        QStringList words = match.captured().split(u'+');
        // A name without an entry, such as "Alt" or "K", is its own default and stays unchanged.
        for (QString& word : words)
            word = spokenNames().value(word, word);
        out += words.join(u' ');
        last = match.capturedEnd();
    }
    // Adds what follows the last match, or the whole sentence when nothing matched.
    out += QStringView(sentence).mid(last);
    return out;
}
