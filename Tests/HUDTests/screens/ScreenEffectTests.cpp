// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/ScreenEffect.h"

#include <QJsonDocument>
#include <QTest>

// Checks how ScreenEffect::read turns a JSON object into an effect, or into nothing when the
// object is not usable. Qt Test runs read_data first to fill a table, then calls read once for
// each row, and the two are tied by the column names "json" and "expected". The small helpers
// build both sides of a row. The metatype declaration lets the optional result travel through a
// table column.
Q_DECLARE_METATYPE(std::optional<ScreenEffect>)

namespace {

// Text that is not valid JSON gives an empty object here, without an error. A typo in a row that
// expects none would therefore still pass, for the wrong reason.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

ScreenEffect effect(ScreenEffect::Kind kind)
{
    // Fields beyond the kind keep their defaults, so a row also expects that nothing else was
    // filled in.
    ScreenEffect e;
    e.kind = kind;
    return e;
}

ScreenEffect withText(ScreenEffect::Kind kind, QString text)
{
    ScreenEffect e = effect(kind);
    e.text = std::move(text);
    return e;
}

ScreenEffect forScreen(ScreenEffect::Kind kind, std::optional<QString> screen)
{
    // A screen of std::nullopt stands for an effect that names no screen, which differs from one
    // with an empty name.
    ScreenEffect e = effect(kind);
    e.screen = std::move(screen);
    return e;
}

} // namespace

class ScreenEffectTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data()
    {
        using Kind = ScreenEffect::Kind;
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<std::optional<ScreenEffect>>("expected");
        // Each cell must have exactly the column's type. A bare std::nullopt would not match,
        // hence this typed empty value and the std::optional(...) around the expected effects.
        const std::optional<ScreenEffect> none;

        QTest::newRow("say") << object(R"({"kind":"say","text":"Saved."})")
                             << std::optional(withText(Kind::say, "Saved."));
        // An empty text is treated like a missing one, and a number is not converted to text.
        QTest::newRow("say empty") << object(R"({"kind":"say","text":""})") << none;
        QTest::newRow("say without text") << object(R"({"kind":"say"})") << none;
        QTest::newRow("say with a number") << object(R"({"kind":"say","text":3})") << none;
        QTest::newRow("command") << object(R"({"kind":"command","text":"open mail"})")
                                 << std::optional(withText(Kind::command, "open mail"));
        QTest::newRow("command empty") << object(R"({"kind":"command","text":""})") << none;
        // Keys the kind does not use are ignored rather than making the effect invalid.
        QTest::newRow("listen") << object(R"({"kind":"listen","extra":1})") << std::optional(effect(Kind::listen));
        QTest::newRow("open") << object(R"({"kind":"open","screen":"agent"})")
                              << std::optional(forScreen(Kind::open, "agent"));
        QTest::newRow("open without screen") << object(R"({"kind":"open"})") << none;
        QTest::newRow("close") << object(R"({"kind":"close","screen":"onboarding"})")
                               << std::optional(forScreen(Kind::close, "onboarding"));
        // For close, a screen of the wrong type drops the whole effect. Resize is more lenient, as
        // its rows show.
        QTest::newRow("close with a list") << object(R"({"kind":"close","screen":["a"]})") << none;

        ScreenEffect reload = forScreen(Kind::reload, "brief");
        reload.html = "<p>hi</p>";
        QTest::newRow("reload") << object(R"({"kind":"reload","screen":"brief","html":"<p>hi</p>"})")
                                << std::optional(reload);
        // Reload needs both the screen and the markup.
        QTest::newRow("reload without html") << object(R"({"kind":"reload","screen":"brief"})") << none;

        ScreenEffect heightOnly = forScreen(Kind::resize, std::nullopt);
        heightOnly.height = 400;
        QTest::newRow("resize height only") << object(R"({"kind":"resize","height":400})") << std::optional(heightOnly);
        ScreenEffect named = forScreen(Kind::resize, "agent");
        named.width = 900.5;
        // Sizes are judged one by one: "tall" is dropped while the width of 900.5 is kept,
        // fraction included.
        QTest::newRow("resize named") << object(R"({"kind":"resize","screen":"agent","width":900.5,"height":"tall"})")
                                      << std::optional(named);
        // Screen 7, width 0 and height -20 are all discarded, yet the result is still a resize
        // effect, with nothing set.
        QTest::newRow("resize with bad sizes") << object(R"({"kind":"resize","screen":7,"width":0,"height":-20})")
                                               << std::optional(forScreen(Kind::resize, std::nullopt));

        ScreenEffect hud = effect(Kind::hud);
        hud.function = "setState";
        hud.arguments = {"thinking", 2};
        QTest::newRow("hud") << object(R"({"kind":"hud","fn":"setState","args":["thinking",2]})") << std::optional(hud);
        ScreenEffect bare = effect(Kind::hud);
        bare.function = "reset";
        QTest::newRow("hud without args") << object(R"({"kind":"hud","fn":"reset"})") << std::optional(bare);
        // Arguments that are not a list count as no arguments, whereas a missing fn rejects the
        // effect.
        QTest::newRow("hud with args not a list")
            << object(R"({"kind":"hud","fn":"reset","args":"x"})") << std::optional(bare);
        QTest::newRow("hud without fn") << object(R"({"kind":"hud","args":[]})") << none;

        QTest::newRow("no kind") << object(R"({"text":"hi"})") << none;
        QTest::newRow("kind not text") << object(R"({"kind":1})") << none;
        QTest::newRow("unknown kind") << object(R"({"kind":"explode"})") << none;
        // Kinds are matched with their case, so "Say" is as unknown as "explode".
        QTest::newRow("kind in another case") << object(R"({"kind":"Say","text":"hi"})") << none;
    }

    void read()
    {
        QFETCH(QJsonObject, json);
        QFETCH(std::optional<ScreenEffect>, expected);
        // Comparing the whole optional checks in one step whether the object was accepted and what
        // was read from it.
        QCOMPARE(ScreenEffect::read(json), expected);
    }
};

// Reading JSON needs no display, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(ScreenEffectTests)
#include "ScreenEffectTests.moc"
