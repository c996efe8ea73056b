#include "ZorvikAudio/shortcuts/HotkeyBinding.h"

#include "ZorvikAudio/SpaceTrimmed.h"

#include <bit>

using namespace ModifierFlags;

const QString HotkeyBinding::holdEnvKey = QStringLiteral("HALVO_PTT_KEY");
const QString HotkeyBinding::holdDefault = QStringLiteral("ctrl+option");
const QString HotkeyBinding::toggleEnvKey = QStringLiteral("HOTKEY");
const QString HotkeyBinding::toggleDefault = QStringLiteral("<ctrl>+<shift>+<space>");

namespace {

bool isBlank(const QString& text)
{
    return spaceTrimmed(text).isEmpty();
}

int flagCount(quint64 modifiers)
{
    return std::popcount(modifiers);
}

QString render(quint64 modifiers, std::optional<quint16> keyCode, bool glyph)
{
    QStringList parts;
    for (const auto& row : HotkeyBinding::modifierOrder()) {
        if (modifiers & row.flag)
            parts << (glyph ? row.glyph : row.token);
    }
    if (keyCode) {
        const auto& names = HotkeyBinding::keyNames();
        if (auto found = names.constFind(*keyCode); found != names.cend())
            parts << (glyph ? found->glyph : found->token);
    }
    return parts.join(glyph ? QString() : QStringLiteral("+"));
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
        return QStringLiteral("macOS already uses that for %1. Pick another combination.").arg(carried);
    case Kind::empty:
        return QStringLiteral("Press the keys you want to use.");
    case Kind::tooManyKeys:
        return QStringLiteral("One key at a time, plus the modifiers you hold with it.");
    case Kind::needsModifiers:
        return QStringLiteral("Hold at least two modifiers with it (⌃ ⌥ ⇧ ⌘) — on its own, that key would fire every "
                              "time you typed.");
    case Kind::needsTwoModifiers:
        return QStringLiteral("One modifier on its own fires constantly. Hold two together, like ⌃⌥, or add a key.");
    }
    Q_UNREACHABLE();
}

size_t qHash(const HotkeyBinding::Denied& denied, size_t seed)
{
    return qHashMulti(seed, denied.modifiers, denied.keyCode);
}

HotkeyBinding::HotkeyBinding(QString glyphs, QString spec, PushToTalkMonitor::Shortcut shortcut)
    : glyphText(std::move(glyphs))
    , specText(std::move(spec))
    , watched(shortcut)
{
}

const std::vector<HotkeyBinding::ModifierRow>& HotkeyBinding::modifierOrder()
{
    static const std::vector<ModifierRow> rows {
        {control, QStringLiteral("⌃"), QStringLiteral("ctrl")},
        {option, QStringLiteral("⌥"), QStringLiteral("option")},
        {shift, QStringLiteral("⇧"), QStringLiteral("shift")},
        {command, QStringLiteral("⌘"), QStringLiteral("cmd")},
        {function, QStringLiteral("fn"), QStringLiteral("fn")},
    };
    return rows;
}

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
            {"space", QStringLiteral("␣"), 49, {"spacebar"}},
            {"return", QStringLiteral("↩"), 36, {"enter"}},
            {"tab", QStringLiteral("⇥"), 48, {}},
            {"esc", QStringLiteral("⎋"), 53, {"escape"}},
            {"delete", QStringLiteral("⌫"), 51, {"backspace"}},
            {"left", QStringLiteral("←"), 123, {}},
            {"right", QStringLiteral("→"), 124, {}},
            {"down", QStringLiteral("↓"), 125, {}},
            {"up", QStringLiteral("↑"), 126, {}},
        };
        // Physical positions of the US ANSI layout.
        const std::pair<char, quint16> letters[]
            = {{'a', 0}, {'s', 1}, {'d', 2}, {'f', 3}, {'h', 4}, {'g', 5}, {'z', 6}, {'x', 7}, {'c', 8}, {'v', 9},
                {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14}, {'r', 15}, {'y', 16}, {'t', 17}, {'o', 31}, {'u', 32},
                {'i', 34}, {'p', 35}, {'l', 37}, {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46}};
        for (const auto& [letter, code] : letters)
            table.push_back({QString(QChar(letter)), QString(QChar(letter).toUpper()), code, {}});
        const std::pair<char, quint16> digits[] = {{'1', 18}, {'2', 19}, {'3', 20}, {'4', 21}, {'5', 23}, {'6', 22},
            {'7', 26}, {'8', 28}, {'9', 25}, {'0', 29}};
        for (const auto& [digit, code] : digits)
            table.push_back({QString(QChar(digit)), QString(QChar(digit)), code, {}});
        const quint16 functionCodes[]
            = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};
        for (int n = 1; n <= 20; ++n)
            table.push_back({QStringLiteral("f%1").arg(n), QStringLiteral("F%1").arg(n), functionCodes[n - 1], {}});
        return table;
    }();
    return rows;
}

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
            if (!map.contains(row.code))
                map.insert(row.code, {row.glyph, row.token});
        }
        return map;
    }();
    return names;
}

const QSet<quint16>& HotkeyBinding::functionKeyCodes()
{
    static const QSet<quint16> codes = [] {
        QSet<quint16> set;
        for (const auto& row : keyTable()) {
            const QStringView rest = QStringView(row.token).mid(1);
            const bool digitsOnly = std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); });
            if (row.token.size() > 1 && row.token.startsWith(u'f') && digitsOnly)
                set.insert(row.code);
        }
        return set;
    }();
    return codes;
}

const QHash<HotkeyBinding::Denied, QString>& HotkeyBinding::systemShortcuts()
{
    static const QHash<Denied, QString> reserved = [] {
        const std::tuple<quint64, QString, QString> rows[] = {
            {command, "space", "Spotlight"},
            {command, "tab", "the app switcher"},
            {command, "q", "Quit"},
            {command, "w", "Close Window"},
            {command, "h", "Hide"},
            {command, "m", "Minimise"},
            {control, "space", "switching input sources"},
            {command | shift, "3", "screenshots"},
            {command | shift, "4", "screenshots"},
            {command | shift, "5", "screen recording"},
            {command | shift, "q", "Log Out"},
            {command | option, "esc", "Force Quit"},
            {command | option, "space", "Finder search"},
            {command | option, "d", "hiding the Dock"},
            {command | control, "q", "Lock Screen"},
            {command | control, "space", "the emoji picker"},
            {command | control, "f", "full screen"},
        };
        QHash<Denied, QString> map;
        for (const auto& [modifiers, key, name] : rows) {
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
    const auto fromEnv = env.contains(holdEnvKey) ? std::optional(env.value(holdEnvKey)) : std::nullopt;
    return parse(spec(stored, fromEnv, holdDefault));
}

std::optional<HotkeyBinding> HotkeyBinding::toggle(
    const std::optional<QString>& stored, const QProcessEnvironment& env, const std::optional<HotkeyBinding>& hold)
{
    const auto fromEnv = env.contains(toggleEnvKey) ? std::optional(env.value(toggleEnvKey)) : std::nullopt;
    auto binding = parse(spec(stored, fromEnv, toggleDefault));
    // One combination cannot serve both roles; the hold role keeps it.
    if (binding && hold && hold->shortcut() == binding->shortcut())
        return std::nullopt;
    return binding;
}

HotkeyBinding::Result HotkeyBinding::validated(const QString& spec)
{
    QString text = spec;
    text.remove(u'<').remove(u'>');
    quint64 modifiers = 0;
    std::optional<quint16> keyCode;
    for (const QStringView piece : QStringView(text).split(u'+')) {
        const QString token = piece.trimmed().toString().toLower().replace(u' ', u'_');
        if (token.isEmpty())
            continue;
        if (auto flag = modifierTokens().constFind(token); flag != modifierTokens().cend()) {
            modifiers |= *flag;
            continue;
        }
        auto code = keyTokens().constFind(token);
        if (code == keyTokens().cend())
            return Refusal::unknownKey(token);
        if (keyCode)
            return Refusal::tooManyKeys();
        keyCode = *code;
    }
    return make(modifiers, keyCode);
}

std::optional<HotkeyBinding> HotkeyBinding::parse(const QString& spec)
{
    auto result = validated(spec);
    if (auto* binding = std::get_if<HotkeyBinding>(&result))
        return std::move(*binding);
    return std::nullopt;
}

HotkeyBinding::Result HotkeyBinding::make(quint64 modifiers, std::optional<quint16> keyCode)
{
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
    if (auto name = systemShortcuts().constFind({m, *keyCode}); name != systemShortcuts().cend())
        return Refusal::systemShortcut(*name);
    if (flagCount(m) >= 2 || functionKeyCodes().contains(*keyCode))
        return HotkeyBinding(render(m, keyCode, true), render(m, keyCode, false), {m, keyCode});
    return Refusal::needsModifiers();
}

QString HotkeyBinding::describe(quint64 modifiers, std::optional<quint16> keyCode, bool glyph)
{
    return render(modifiers, keyCode, glyph);
}
