// SPDX-License-Identifier: Apache-2.0

// The shortcut grammar: tables, parsing, refusals and their sentences, rendering, and which spec wins.
#include "ZorvikAudio/shortcuts/HotkeyBinding.h"

#include <QTest>

Q_DECLARE_METATYPE(HotkeyBinding::Refusal)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QProcessEnvironment)

using namespace ModifierFlags;

namespace {

constexpr quint16 space = 49;
constexpr quint16 escape = 53;
constexpr quint16 letterA = 0;
constexpr quint16 letterQ = 12;
constexpr quint16 f4 = 118;
constexpr quint16 f5 = 96;
constexpr quint16 semicolon = 41; // a real key that the table does not name

QString refusalText(const HotkeyBinding::Result& result)
{
    if (auto* refusal = std::get_if<HotkeyBinding::Refusal>(&result))
        return refusal->message();
    return {};
}

QProcessEnvironment environment(std::initializer_list<std::pair<QString, QString>> values)
{
    QProcessEnvironment env;
    for (const auto& [key, value] : values)
        env.insert(key, value);
    return env;
}

} // namespace

class HotkeyBindingTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tablesHoldEveryName()
    {
        QCOMPARE(HotkeyBinding::modifierTokens().size(), 30);
        QCOMPARE(HotkeyBinding::keyTable().size(), size_t(67));
        QCOMPARE(HotkeyBinding::keyTokens().size(), 74);
        QCOMPARE(HotkeyBinding::keyNames().size(), 67);
        QCOMPARE(HotkeyBinding::systemShortcuts().size(), 42);
        QCOMPARE(HotkeyBinding::functionKeyCodes().size(), 20);
        QVERIFY(!HotkeyBinding::functionKeyCodes().contains(3)); // the letter f
        QCOMPARE(HotkeyBinding::bindableModifiers, quint64(0x9e0000));

        const QHash<QString, quint64> modifiers {{"ctrl", control}, {"control", control}, {"ctrl_l", control},
            {"ctrl_r", control}, {"left_ctrl", control}, {"right_ctrl", control}, {"alt", option}, {"option", option},
            {"opt", option}, {"alt_l", option}, {"alt_r", option}, {"alt_gr", option}, {"left_option", option},
            {"right_option", option}, {"left_alt", option}, {"right_alt", option}, {"shift", shift}, {"shift_l", shift},
            {"shift_r", shift}, {"left_shift", shift}, {"right_shift", shift}, {"cmd", command}, {"command", command},
            {"super", command}, {"win", command}, {"meta", command}, {"cmd_l", command}, {"cmd_r", command},
            {"fn", function}, {"function", function}};
        QCOMPARE(HotkeyBinding::modifierTokens(), modifiers);

        const QHash<QString, quint16> keys {{"space", 49}, {"spacebar", 49}, {"return", 36}, {"enter", 36}, {"tab", 48},
            {"esc", 53}, {"escape", 53}, {"delete", 51}, {"backspace", 51}, {"left", 123}, {"right", 124},
            {"down", 125}, {"up", 126}, {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7},
            {"c", 8}, {"v", 9}, {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"o", 31},
            {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46}, {"1", 18},
            {"2", 19}, {"3", 20}, {"4", 21}, {"5", 23}, {"6", 22}, {"7", 26}, {"8", 28}, {"9", 25}, {"0", 29},
            {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98}, {"f8", 100},
            {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105}, {"f14", 107}, {"f15", 113},
            {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80}, {"f20", 90}, {"forward_delete", 117}, {"del", 117},
            {"print", 0x80}, {"print_screen", 0x80}, {"sysrq", 0x80}};
        QCOMPARE(HotkeyBinding::keyTokens(), keys);

        QStringList order;
        for (const auto& row : HotkeyBinding::keyTable())
            order << row.token;
        QCOMPARE(order.mid(0, 12),
            QStringList({"space", "return", "tab", "esc", "delete", "left", "right", "down", "up", "a", "s", "d"}));
        QCOMPARE(order.last(), QStringLiteral("print"));
        QCOMPARE(HotkeyBinding::functionKeyCodes().contains(HotkeyBinding::forwardDeleteKeyCode), false);
        QCOMPARE(HotkeyBinding::keyNames().value(letterQ).glyph, QStringLiteral("Q"));
        QCOMPARE(HotkeyBinding::keyNames().value(90).glyph, QStringLiteral("F20"));
    }

    void reservedCombinations_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("name");
        // Every entry of the desktop's table, with the name the refusal gives it.
        const std::pair<const char*, const char*> reserved[] = {{"alt+tab", "switching windows"},
            {"alt+shift+tab", "switching windows"}, {"super+tab", "switching applications"},
            {"alt+f1", "the applications menu"}, {"alt+f2", "running a command"}, {"alt+f3", "finding applications"},
            {"alt+f4", "closing windows"}, {"alt+f7", "moving windows"}, {"alt+f8", "resizing windows"},
            {"alt+f10", "maximising windows"}, {"alt+space", "the window menu"}, {"super+l", "locking the screen"},
            {"ctrl+alt+l", "locking the screen"}, {"super+d", "showing the desktop"},
            {"super+space", "switching input sources"}, {"ctrl+alt+t", "opening a terminal"},
            {"ctrl+alt+forward_delete", "logging out"}, {"ctrl+alt+del", "logging out"},
            {"ctrl+alt+backspace", "stopping the X server"}, {"super+up", "maximising windows"},
            {"super+down", "restoring windows"}, {"super+left", "tiling windows"}, {"super+right", "tiling windows"},
            {"print", "screenshots"}, {"shift+print", "screenshots"}, {"alt+print", "screenshots"},
            {"ctrl+print", "screenshots"}, {"ctrl+alt+left", "switching workspaces"},
            {"ctrl+alt+right", "switching workspaces"}, {"ctrl+alt+up", "switching workspaces"},
            {"ctrl+alt+down", "switching workspaces"}};
        for (const auto& [spec, name] : reserved)
            QTest::newRow(spec) << spec << name;
        for (int n = 1; n <= 12; ++n) {
            const QString spec = QStringLiteral("ctrl+alt+f%1").arg(n);
            QTest::newRow(qPrintable(spec)) << spec << "switching to a text console";
        }
    }

    void reservedCombinations()
    {
        QFETCH(QString, spec);
        QFETCH(QString, name);
        QCOMPARE(HotkeyBinding::validated(spec), HotkeyBinding::Result(HotkeyBinding::Refusal::systemShortcut(name)));
        QCOMPARE(refusalText(HotkeyBinding::validated(spec)),
            QStringLiteral("Your desktop already uses that for %1. Pick another combination.").arg(name));
    }

    // Close to a reserved combination, yet free.
    void nearNeighboursAccepted_data()
    {
        QTest::addColumn<QString>("spec");
        for (const char* spec : {"ctrl+alt+shift+t", "ctrl+shift+tab", "alt+shift+f4", "ctrl+shift+f2", "ctrl+alt+f13",
                 "ctrl+shift+f4", "super+shift+l", "ctrl+super+l", "ctrl+alt+shift+left", "ctrl+shift+print",
                 "ctrl+alt+shift+backspace", "ctrl+alt+space", "super+shift+up", "shift+f4"})
            QTest::newRow(spec) << spec;
    }

    void nearNeighboursAccepted()
    {
        QFETCH(QString, spec);
        QVERIFY2(HotkeyBinding::parse(spec), qPrintable(refusalText(HotkeyBinding::validated(spec))));
    }

    // A combination saved before the desktop's table named it is not lost: it loads, though it is refused anew.
    void storedReservedBindingStillLoads()
    {
        QVERIFY(!HotkeyBinding::parse(QStringLiteral("alt+tab")));
        const auto hold = HotkeyBinding::hold(QStringLiteral("alt+tab"), {});
        QVERIFY(hold);
        QCOMPARE(hold->spec(), QStringLiteral("option+tab"));
        QCOMPARE(hold->reservedFor(), std::optional<QString>(QStringLiteral("switching windows")));
        const auto toggle = HotkeyBinding::toggle(std::nullopt, environment({{"HOTKEY", "ctrl+alt+t"}}), hold);
        QVERIFY(toggle);
        QCOMPARE(toggle->reservedFor(), std::optional<QString>(QStringLiteral("opening a terminal")));
        QCOMPARE(HotkeyBinding::parse(QStringLiteral("ctrl+alt"))->reservedFor(), std::nullopt);
        // Other refusals still leave the shortcut unbound.
        QVERIFY(!HotkeyBinding::hold(QStringLiteral("ctrl"), {}));
    }

    void accepted_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("glyphs");
        QTest::addColumn<QString>("canonical");
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<int>("keyCode"); // -1: none

        QTest::newRow("toggle default") << "<ctrl>+<shift>+<space>"
                                        << "Ctrl+Shift+Space"
                                        << "ctrl+shift+space" << (control | shift) << int(space);
        QTest::newRow("hold default") << "ctrl+option"
                                      << "Ctrl+Alt"
                                      << "ctrl+option" << (control | option) << -1;
        QTest::newRow("blanks and case") << "Ctrl + Option"
                                         << "Ctrl+Alt"
                                         << "ctrl+option" << (control | option) << -1;
        QTest::newRow("angle brackets") << "<CTRL>+<ALT>"
                                        << "Ctrl+Alt"
                                        << "ctrl+option" << (control | option) << -1;
        QTest::newRow("inner space") << "left ctrl+alt"
                                     << "Ctrl+Alt"
                                     << "ctrl+option" << (control | option) << -1;
        QTest::newRow("order is fixed") << "cmd+shift+option+ctrl"
                                        << "Ctrl+Alt+Shift+Super"
                                        << "ctrl+option+shift+cmd" << (control | option | shift | command) << -1;
        QTest::newRow("repeated modifier") << "ctrl+ctrl+control+alt"
                                           << "Ctrl+Alt"
                                           << "ctrl+option" << (control | option) << -1;
        QTest::newRow("empty piece") << "ctrl+option++a"
                                     << "Ctrl+Alt+A"
                                     << "ctrl+option+a" << (control | option) << int(letterA);
        QTest::newRow("f-key alone") << "f5"
                                     << "F5"
                                     << "f5" << quint64(0) << int(f5);
        QTest::newRow("fn modifier") << "fn+f5"
                                     << "Fn+F5"
                                     << "fn+f5" << function << int(f5);
        QTest::newRow("alias") << "ctrl+alt+Escape"
                               << "Ctrl+Alt+Esc"
                               << "ctrl+option+esc" << (control | option) << int(escape);
        QTest::newRow("not quite reserved") << "cmd+option+shift+q"
                                            << "Alt+Shift+Super+Q"
                                            << "option+shift+cmd+q" << (option | shift | command) << int(letterQ);
        QTest::newRow("line breaks trimmed") << "ctrl\n+\toption"
                                             << "Ctrl+Alt"
                                             << "ctrl+option" << (control | option) << -1;
    }

    void accepted()
    {
        QFETCH(QString, spec);
        QFETCH(QString, glyphs);
        QFETCH(QString, canonical);
        QFETCH(quint64, modifiers);
        QFETCH(int, keyCode);

        const auto binding = HotkeyBinding::parse(spec);
        QVERIFY(binding);
        QCOMPARE(binding->glyphs(), glyphs);
        QCOMPARE(binding->spec(), canonical);
        QCOMPARE(binding->modifiers(), modifiers);
        QCOMPARE(binding->keyCode(), keyCode < 0 ? std::nullopt : std::optional(quint16(keyCode)));
        // The canonical spec reads back as the same binding.
        QCOMPARE(HotkeyBinding::parse(canonical), binding);
    }

    void refused_data()
    {
        using Refusal = HotkeyBinding::Refusal;
        QTest::addColumn<QString>("spec");
        QTest::addColumn<Refusal>("refusal");

        QTest::newRow("empty") << "" << Refusal::empty();
        QTest::newRow("brackets only") << "<>" << Refusal::empty();
        QTest::newRow("plus only") << "+" << Refusal::empty();
        QTest::newRow("plus between blanks") << " + " << Refusal::empty();
        QTest::newRow("separators only") << "++<>+ +\t+" << Refusal::empty();
        QTest::newRow("line break only") << "\n" << Refusal::empty();
        QTest::newRow("one modifier") << "ctrl" << Refusal::needsTwoModifiers();
        QTest::newRow("one modifier twice") << "ctrl+control" << Refusal::needsTwoModifiers();
        QTest::newRow("shift and a letter") << "shift+a" << Refusal::needsModifiers();
        QTest::newRow("letter alone") << "a" << Refusal::needsModifiers();
        QTest::newRow("two keys") << "ctrl+a+b" << Refusal::tooManyKeys();
        QTest::newRow("unknown before two keys") << "foo+a+b" << Refusal::unknownKey("foo");
        QTest::newRow("page up") << "ctrl+option+page up" << Refusal::unknownKey("page_up");
        QTest::newRow("plus has no name") << "ctrl+option+plus" << Refusal::unknownKey("plus");
        QTest::newRow("non-ascii") << "ctrl+option+ÄÖ" << Refusal::unknownKey("äö");
        QTest::newRow("emoji") << "ctrl+😀" << Refusal::unknownKey("😀");
        QTest::newRow("control characters") << "ctrl+\x01\x02" << Refusal::unknownKey("\x01\x02");
        QTest::newRow("long text") << QString(10000, u'x') << Refusal::unknownKey(QString(10000, u'x'));
        QTest::newRow("long plus run") << QString(10000, u'+') << Refusal::empty();
    }

    void refused()
    {
        QFETCH(QString, spec);
        QFETCH(HotkeyBinding::Refusal, refusal);
        QCOMPARE(HotkeyBinding::validated(spec), HotkeyBinding::Result(refusal));
        QVERIFY(!HotkeyBinding::parse(spec));
    }

    void refusalSentences_data()
    {
        using Refusal = HotkeyBinding::Refusal;
        QTest::addColumn<Refusal>("refusal");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknownKey") << Refusal::unknownKey("page_up")
                                    << "I don't know the key \"page_up\". Try letters, digits, the arrows, space, "
                                       "return, tab, or a function key.";
        QTest::newRow("systemShortcut") << Refusal::systemShortcut("closing windows")
                                        << "Your desktop already uses that for closing windows. Pick another "
                                           "combination.";
        QTest::newRow("empty") << Refusal::empty() << "Press the keys you want to use.";
        QTest::newRow("tooManyKeys") << Refusal::tooManyKeys()
                                     << "One key at a time, plus the modifiers you hold with it.";
        QTest::newRow("needsModifiers") << Refusal::needsModifiers()
                                        << "Hold at least two modifiers with it (Ctrl, Alt, Shift, Super) \u2014 on "
                                           "its own, that key would fire every time you typed.";
        QTest::newRow("needsTwoModifiers") << Refusal::needsTwoModifiers()
                                           << "One modifier on its own fires constantly. Hold two together, like "
                                              "Ctrl+Alt, or add a key.";
    }

    void refusalSentences()
    {
        QFETCH(HotkeyBinding::Refusal, refusal);
        QFETCH(QString, message);
        QCOMPARE(refusal.message(), message);
    }

    void recordedCombinations_data()
    {
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("result"); // the canonical spec, or the refusal's sentence

        QTest::newRow("caps lock masked away") << (option | capsLock) << int(f4)
                                               << "Your desktop already uses that for closing windows. Pick another "
                                                  "combination.";
        QTest::newRow("print alone") << quint64(0) << int(HotkeyBinding::printKeyCode)
                                     << "Your desktop already uses that for screenshots. Pick another combination.";
        QTest::newRow("three modifiers and q") << (command | option | shift) << int(letterQ) << "option+shift+cmd+q";
        QTest::newRow("device bits ignored") << (control | option | 0x2001) << -1 << "ctrl+option";
        QTest::newRow("nothing") << quint64(0) << -1 << "Press the keys you want to use.";
        QTest::newRow("caps lock only") << capsLock << -1 << "Press the keys you want to use.";
        QTest::newRow("escape with a modifier")
            << control << int(escape)
            << "Hold at least two modifiers with it (Ctrl, Alt, Shift, Super) — on its own, "
               "that key would fire every time you typed.";
        // A key outside the table would be stored as a modifier-only spec and mean another shortcut after a
        // restart, so it is refused.
        QTest::newRow("key the table cannot name")
            << (control | option) << int(semicolon)
            << "I don't know the key \"code 41\". Try letters, digits, the arrows, space, return, tab, or a "
               "function key.";
        QTest::newRow("largest code") << (control | option) << 0xFFFF
                                      << "I don't know the key \"code 65535\". Try letters, digits, the arrows, "
                                         "space, return, tab, or a function key.";
    }

    void recordedCombinations()
    {
        QFETCH(quint64, modifiers);
        QFETCH(int, keyCode);
        QFETCH(QString, result);
        const auto made = HotkeyBinding::make(modifiers, keyCode < 0 ? std::nullopt : std::optional(quint16(keyCode)));
        if (auto* binding = std::get_if<HotkeyBinding>(&made))
            QCOMPARE(binding->spec(), result);
        else
            QCOMPARE(refusalText(made), result);
    }

    void describe_data()
    {
        QTest::addColumn<quint64>("modifiers");
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("glyphs");
        QTest::addColumn<QString>("tokens");
        QTest::newRow("held modifiers") << (control | option) << -1 << "Ctrl+Alt"
                                        << "ctrl+option";
        QTest::newRow("nothing") << quint64(0) << -1 << ""
                                 << "";
        QTest::newRow("unknown code adds nothing") << command << int(semicolon) << "Super"
                                                   << "cmd";
        QTest::newRow("fn and f5") << function << int(f5) << "Fn+F5"
                                   << "fn+f5";
        QTest::newRow("other bits ignored") << (shift | capsLock | 0x1) << int(letterA) << "Shift+A"
                                            << "shift+a";
    }

    void describe()
    {
        QFETCH(quint64, modifiers);
        QFETCH(int, keyCode);
        QFETCH(QString, glyphs);
        QFETCH(QString, tokens);
        const auto code = keyCode < 0 ? std::nullopt : std::optional(quint16(keyCode));
        QCOMPARE(HotkeyBinding::describe(modifiers, code, true), glyphs);
        QCOMPARE(HotkeyBinding::describe(modifiers, code, false), tokens);
    }

    // Every modifier and a spread of keys, as written, as keycaps and as spoken.
    void namesOnThisDesktop_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QStringList>("keycaps");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("hold default") << "ctrl+option"
                                      << "Ctrl+Alt" << QStringList {"Ctrl", "Alt"} << "Control Alt";
        QTest::newRow("toggle default") << "<ctrl>+<shift>+<space>"
                                        << "Ctrl+Shift+Space" << QStringList {"Ctrl", "Shift", "Space"}
                                        << "Control Shift Space";
        QTest::newRow("super and a letter")
            << "super+shift+k"
            << "Shift+Super+K" << QStringList {"Shift", "Super", "K"} << "Shift Super K";
        QTest::newRow("every modifier") << "fn+cmd+shift+alt+ctrl"
                                        << "Ctrl+Alt+Shift+Super+Fn"
                                        << QStringList {"Ctrl", "Alt", "Shift", "Super", "Fn"}
                                        << "Control Alt Shift Super Function";
        QTest::newRow("escape") << "ctrl+alt+esc"
                                << "Ctrl+Alt+Esc" << QStringList {"Ctrl", "Alt", "Esc"} << "Control Alt Escape";
        QTest::newRow("enter") << "ctrl+alt+return"
                               << "Ctrl+Alt+Enter" << QStringList {"Ctrl", "Alt", "Enter"} << "Control Alt Enter";
        QTest::newRow("backspace") << "ctrl+shift+delete"
                                   << "Ctrl+Shift+Backspace" << QStringList {"Ctrl", "Shift", "Backspace"}
                                   << "Control Shift Backspace";
        QTest::newRow("forward delete") << "ctrl+shift+del"
                                        << "Ctrl+Shift+Delete" << QStringList {"Ctrl", "Shift", "Delete"}
                                        << "Control Shift Delete";
        QTest::newRow("tab") << "ctrl+shift+tab"
                             << "Ctrl+Shift+Tab" << QStringList {"Ctrl", "Shift", "Tab"} << "Control Shift Tab";
        QTest::newRow("arrow") << "ctrl+alt+shift+up"
                               << "Ctrl+Alt+Shift+Up" << QStringList {"Ctrl", "Alt", "Shift", "Up"}
                               << "Control Alt Shift Up";
        QTest::newRow("digit") << "ctrl+alt+7"
                               << "Ctrl+Alt+7" << QStringList {"Ctrl", "Alt", "7"} << "Control Alt 7";
        QTest::newRow("f-key alone") << "f9"
                                     << "F9" << QStringList {"F9"} << "F9";
        QTest::newRow("print") << "ctrl+shift+print"
                               << "Ctrl+Shift+Print" << QStringList {"Ctrl", "Shift", "Print"} << "Control Shift Print";
    }

    void namesOnThisDesktop()
    {
        QFETCH(QString, spec);
        QFETCH(QString, written);
        QFETCH(QStringList, keycaps);
        QFETCH(QString, spoken);
        const auto binding = HotkeyBinding::parse(spec);
        QVERIFY(binding);
        QCOMPARE(binding->glyphs(), written);
        QCOMPARE(binding->keycaps(), keycaps);
        QCOMPARE(binding->spoken(), spoken);
    }

    void spokenSentences_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("one shortcut") << "Ready — hold Ctrl+Alt and say that again."
                                      << "Ready — hold Control Alt and say that again.";
        QTest::newRow("two shortcuts") << "Ctrl+Alt and Ctrl+Shift+Space is working now."
                                       << "Control Alt and Control Shift Space is working now.";
        QTest::newRow("at the end") << "Start and stop is Super+K"
                                    << "Start and stop is Super K";
        QTest::newRow("no shortcut") << "Shift the plan by 3+4 days, Alt."
                                     << "Shift the plan by 3+4 days, Alt.";
        QTest::newRow("lone modifier word") << "Hold Ctrl, Alt, Shift, Super."
                                            << "Hold Ctrl, Alt, Shift, Super.";
    }

    void spokenSentences()
    {
        QFETCH(QString, written);
        QFETCH(QString, spoken);
        QCOMPARE(HotkeyBinding::spokenForm(written), spoken);
    }

    void specChoice_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("env");
        QTest::addColumn<QString>("chosen");
        const std::optional<QString> none;
        QTest::newRow("stored wins untrimmed")
            << std::optional<QString>(" ctrl+alt ") << std::optional<QString>("f5") << " ctrl+alt ";
        QTest::newRow("blank stored") << std::optional<QString>(" \t\u00a0") << std::optional<QString>("f5") << "f5";
        QTest::newRow("line break is given") << std::optional<QString>("\n") << std::optional<QString>("f5") << "\n";
        QTest::newRow("blank env") << none << std::optional<QString>("\u2003") << "fallback";
        QTest::newRow("nothing") << none << none << "fallback";
    }

    void specChoice()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, env);
        QFETCH(QString, chosen);
        QCOMPARE(HotkeyBinding::spec(stored, env, "fallback"), chosen);
    }

    void resolution_data()
    {
        QTest::addColumn<std::optional<QString>>("storedHold");
        QTest::addColumn<std::optional<QString>>("storedToggle");
        QTest::addColumn<QProcessEnvironment>("env");
        QTest::addColumn<QString>("hold"); // canonical spec, or empty when unbound
        QTest::addColumn<QString>("toggle");
        const std::optional<QString> none;

        QTest::newRow("defaults") << none << none << QProcessEnvironment() << "ctrl+option"
                                  << "ctrl+shift+space";
        QTest::newRow("environment") << none << none
                                     << environment({{"HALVO_PTT_KEY", "f9"}, {"HOTKEY", "<alt>+<shift>+<a>"}}) << "f9"
                                     << "option+shift+a";
        QTest::newRow("stored over environment") << std::optional<QString>("ctrl+shift+h") << none
                                                 << environment({{"HALVO_PTT_KEY", "f9"}}) << "ctrl+shift+h"
                                                 << "ctrl+shift+space";
        QTest::newRow("blank stored falls through") << std::optional<QString>("   ") << std::optional<QString>("")
                                                    << environment({{"HOTKEY", "f8"}}) << "ctrl+option"
                                                    << "f8";
        QTest::newRow("refused stored is final")
            << std::optional<QString>("ctrl") << none << environment({{"HALVO_PTT_KEY", "f9"}}) << ""
            << "ctrl+shift+space";
        QTest::newRow("line break stored is refused")
            << none << std::optional<QString>("\n") << QProcessEnvironment() << "ctrl+option"
            << "";
        QTest::newRow("same shortcut for both")
            << std::optional<QString>("ctrl+option") << std::optional<QString>("option+ctrl") << QProcessEnvironment()
            << "ctrl+option"
            << "";
        QTest::newRow("toggle kept when hold is unbound")
            << std::optional<QString>("nonsense") << std::optional<QString>("ctrl+option") << QProcessEnvironment()
            << ""
            << "ctrl+option";
    }

    void resolution()
    {
        QFETCH(std::optional<QString>, storedHold);
        QFETCH(std::optional<QString>, storedToggle);
        QFETCH(QProcessEnvironment, env);
        QFETCH(QString, hold);
        QFETCH(QString, toggle);
        const auto holdBinding = HotkeyBinding::hold(storedHold, env);
        const auto toggleBinding = HotkeyBinding::toggle(storedToggle, env, holdBinding);
        QCOMPARE(holdBinding ? holdBinding->spec() : QString(), hold);
        QCOMPARE(toggleBinding ? toggleBinding->spec() : QString(), toggle);
    }

    void constants()
    {
        QCOMPARE(HotkeyBinding::holdEnvKey, QStringLiteral("HALVO_PTT_KEY"));
        QCOMPARE(HotkeyBinding::holdDefault, QStringLiteral("ctrl+option"));
        QCOMPARE(HotkeyBinding::toggleEnvKey, QStringLiteral("HOTKEY"));
        QCOMPARE(HotkeyBinding::toggleDefault, QStringLiteral("<ctrl>+<shift>+<space>"));
    }
};

QTEST_GUILESS_MAIN(HotkeyBindingTests)
#include "HotkeyBindingTests.moc"
