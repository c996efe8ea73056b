// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/classic/HUDPalette.h"
#include "ZorvikHUD/design/HUDCardPalette.h"
#include "ZorvikHUD/design/HUDStateStyle.h"
#include "ZorvikHUD/design/ZorvikDesign.h"

#include <QFontInfo>
#include <QTest>

#include <functional>

// Holds the design colours and the voice font to fixed values. The tables store each colour as a
// function and not as its result, so a test can compare the value it returns and also the address
// behind it. That address is what separates an alias, which must return the token's own object,
// from a copy with equal numbers. The remaining tests cover the label, accent and name of each HUD
// state and the order in which the voice font falls back.
Q_DECLARE_METATYPE(HUD::State)

using Token = std::function<const QColor&()>;
// QFETCH and addColumn need their types known to Qt's metatype system. The optional string lets a
// row say "no family", which differs from an empty name.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(Token)

namespace {

// Channels run from 0 to 1 and alpha defaults to opaque. The casts are there because QColor takes
// float here, and they keep the narrowing from double explicit.
QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// One step of an 8-bit channel is about 0.0039, so a tolerance of 0.002 forgives rounding to 8
// bits but not a colour that is a whole step off. Alpha is compared as well, since several tokens
// differ in nothing else.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.redF() - b.redF()) < 0.002 && std::abs(a.greenF() - b.greenF()) < 0.002
        && std::abs(a.blueF() - b.blueF()) < 0.002 && std::abs(a.alphaF() - b.alphaF()) < 0.002;
}

} // namespace

class DesignTokensTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tokenValues_data()
    {
        using namespace ZorvikDesign;
        // Changing a token on purpose means changing its row here too: the expected numbers are
        // written out and not taken from the code under test.
        QTest::addColumn<Token>("token");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("Surface.bg") << Token(Surface::bg) << rgb(0.043, 0.047, 0.059);
        QTest::newRow("Surface.raised") << Token(Surface::raised) << rgb(0.082, 0.090, 0.110);
        QTest::newRow("Surface.control") << Token(Surface::control) << rgb(0.110, 0.122, 0.149);
        QTest::newRow("Surface.deep") << Token(Surface::deep) << rgb(0.031, 0.035, 0.047);
        // The trailing underscore is needed because void is a C++ keyword.
        QTest::newRow("Surface.void") << Token(Surface::void_) << rgb(0, 0, 0);
        QTest::newRow("Ink.text") << Token(Ink::text) << rgb(0.949, 0.937, 0.910);
        QTest::newRow("Ink.text2") << Token(Ink::text2) << rgb(0.702, 0.682, 0.643);
        QTest::newRow("Ink.text3") << Token(Ink::text3) << rgb(0.612, 0.592, 0.549);
        QTest::newRow("Ink.onAccent") << Token(Ink::onAccent) << rgb(0.133, 0.082, 0.012);
        QTest::newRow("Border.hairline") << Token(Border::hairline) << rgb(1, 1, 1, 0.12);
        QTest::newRow("Border.strong") << Token(Border::strong) << rgb(1, 1, 1, 0.18);
        QTest::newRow("Border.control") << Token(Border::control) << rgb(0.416, 0.424, 0.439);
        QTest::newRow("Border.accentLine") << Token(Border::accentLine) << rgb(0.871, 0.604, 0.204, 0.34);
        QTest::newRow("Accent.brand") << Token(Accent::brand) << rgb(0.871, 0.604, 0.204);
        QTest::newRow("Accent.strong") << Token(Accent::strong) << rgb(0.953, 0.757, 0.475);
        // The quiet, glow and line accents are the brand colour with alphas of 0.10, 0.22 and
        // 0.34. If the brand colour changes, all four rows have to change together.
        QTest::newRow("Accent.quiet") << Token(Accent::quiet) << rgb(0.871, 0.604, 0.204, 0.10);
        QTest::newRow("Accent.glow") << Token(Accent::glow) << rgb(0.871, 0.604, 0.204, 0.22);
        QTest::newRow("Status.good") << Token(Status::good) << rgb(0.204, 0.780, 0.549);
        QTest::newRow("Status.warn") << Token(Status::warn) << rgb(0.933, 0.561, 0.294);
        QTest::newRow("Status.bad") << Token(Status::bad) << rgb(0.949, 0.412, 0.420);
        QTest::newRow("Keycap.rim") << Token(Keycap::rim) << rgb(1, 1, 1, 0.18);
        QTest::newRow("Keycap.sheenTop") << Token(Keycap::sheenTop) << rgb(1, 1, 1, 0.10);
        QTest::newRow("Keycap.sheenBottom") << Token(Keycap::sheenBottom) << rgb(1, 1, 1, 0.02);
        QTest::newRow("HUDPalette.blue") << Token(HUDPalette::blue) << rgb(0.302, 0.624, 1.0);
        // This amber is not the brand accent: the classic pill has its own palette, and the two
        // are checked apart.
        QTest::newRow("HUDPalette.amber") << Token(HUDPalette::amber) << rgb(1.0, 0.698, 0.243);
        QTest::newRow("HUDPalette.green") << Token(HUDPalette::green) << rgb(0.204, 0.890, 0.608);
        QTest::newRow("HUDPalette.violet") << Token(HUDPalette::violet) << rgb(0.682, 0.459, 1.0);
        QTest::newRow("HUDPalette.red") << Token(HUDPalette::red) << rgb(1.0, 0.353, 0.373);
        QTest::newRow("HUDPalette.ink") << Token(HUDPalette::ink) << rgb(0.882, 0.910, 0.957);
    }

    void tokenValues()
    {
        QFETCH(Token, token);
        QFETCH(QColor, expected);
        // On failure the message gives the colour with its alpha first, as #AARRGGBB, so a wrong
        // alpha shows up too.
        QVERIFY2(near(token(), expected), qPrintable(token().name(QColor::HexArgb)));
        QCOMPARE(&token(), &token()); // one object, made once
    }

    // Aliases are the token objects themselves, not copies of their values.
    void aliasesAreTheTokens_data()
    {
        using namespace ZorvikDesign;
        QTest::addColumn<Token>("alias");
        QTest::addColumn<Token>("token");
        QTest::newRow("surface") << Token(HUDCardPalette::surface) << Token(Surface::raised);
        QTest::newRow("surface2") << Token(HUDCardPalette::surface2) << Token(Surface::control);
        // The numbers are not steps of brightness: surface3 is the deep token, darker than both
        // surface and surface2.
        QTest::newRow("surface3") << Token(HUDCardPalette::surface3) << Token(Surface::deep);
        QTest::newRow("text") << Token(HUDCardPalette::text) << Token(Ink::text);
        QTest::newRow("text2") << Token(HUDCardPalette::text2) << Token(Ink::text2);
        QTest::newRow("text3") << Token(HUDCardPalette::text3) << Token(Ink::text3);
        QTest::newRow("onAccent") << Token(HUDCardPalette::onAccent) << Token(Ink::onAccent);
        QTest::newRow("border") << Token(HUDCardPalette::border) << Token(Border::hairline);
        QTest::newRow("borderStrong") << Token(HUDCardPalette::borderStrong) << Token(Border::strong);
        QTest::newRow("borderControl") << Token(HUDCardPalette::borderControl) << Token(Border::control);
        QTest::newRow("good") << Token(HUDCardPalette::good) << Token(Status::good);
        QTest::newRow("bad") << Token(HUDCardPalette::bad) << Token(Status::bad);
        QTest::newRow("accentQuiet") << Token(HUDCardPalette::accentQuiet) << Token(Accent::quiet);
        QTest::newRow("accentGlow") << Token(HUDCardPalette::accentGlow) << Token(Accent::glow);
        QTest::newRow("accentLine") << Token(HUDCardPalette::accentLine) << Token(Border::accentLine);
        // The keycap's fill shares its object with surface2 above, so the two cannot drift apart.
        QTest::newRow("Keycap.fill") << Token(Keycap::fill) << Token(Surface::control);
        QTest::newRow("brandAccent") << Token(HUDStateStyle::brandAccent) << Token(Accent::brand);
        QTest::newRow("accentStrong") << Token(HUDStateStyle::accentStrong) << Token(Accent::strong);
    }

    void aliasesAreTheTokens()
    {
        QFETCH(Token, alias);
        QFETCH(Token, token);
        // Comparing addresses fails for an alias that builds its own colour, even one with the
        // same channels.
        QCOMPARE(&alias(), &token());
    }

    void stateStyles_data()
    {
        QTest::addColumn<HUD::State>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("accent");
        QTest::newRow("idle") << HUD::State::idle << "Ready" << ZorvikDesign::Accent::brand();
        QTest::newRow("listening") << HUD::State::listening << "Listening" << QColor(77, 159, 255);
        QTest::newRow("thinking") << HUD::State::thinking << "Zorviking" << QColor(185, 140, 255);
        QTest::newRow("speaking") << HUD::State::speaking << "Speaking" << QColor(255, 157, 77);
        // Acting borrows its label from thinking and its accent from idle, so neither the label
        // nor the colour alone identifies a state.
        QTest::newRow("acting") << HUD::State::acting << "Zorviking" << ZorvikDesign::Accent::brand();
        QTest::newRow("error") << HUD::State::error << "Hit a snag" << QColor(255, 90, 95);
    }

    void stateStyles()
    {
        QFETCH(HUD::State, state);
        QFETCH(QString, label);
        QFETCH(QColor, accent);
        QCOMPARE(HUDStateStyle::label(state), label);
        // The expected accents are a mix of 8-bit values and fractions, so an exact comparison
        // could fail on rounding alone: 77 / 255 is 0.30196.
        QVERIFY(near(HUDStateStyle::accent(state), accent));
        // Both sides must have the same type for QCOMPARE, and alphaF returns a float, hence 1.0f.
        QCOMPARE(HUDStateStyle::accent(state).alphaF(), 1.0f);
    }

    // These names are separate from the labels shown to people: the thinking state is "thinking"
    // here but "Zorviking" in the style table.
    void stateNames()
    {
        QCOMPARE(HUD::name(HUD::State::idle), QStringLiteral("idle"));
        QCOMPARE(HUD::name(HUD::State::listening), QStringLiteral("listening"));
        QCOMPARE(HUD::name(HUD::State::thinking), QStringLiteral("thinking"));
        QCOMPARE(HUD::name(HUD::State::speaking), QStringLiteral("speaking"));
        QCOMPARE(HUD::name(HUD::State::acting), QStringLiteral("acting"));
        QCOMPARE(HUD::name(HUD::State::error), QStringLiteral("error"));
    }

    void voiceFallbacks_data()
    {
        QTest::addColumn<std::optional<QString>>("serif");
        QTest::addColumn<bool>("hasGeorgia");
        QTest::addColumn<std::optional<QString>>("expected");
        // The desktop's own serif wins even when Georgia is installed.
        QTest::newRow("desktop serif") << std::optional<QString>("DejaVu Serif") << true
                                       << std::optional<QString>("DejaVu Serif");
        QTest::newRow("no serif, Georgia") << std::optional<QString>() << true << std::optional<QString>("Georgia");
        // An empty name counts as no serif at all. Passed on as it is, it would ask for a font
        // family without a name.
        QTest::newRow("empty serif name") << std::optional<QString>("") << true << std::optional<QString>("Georgia");
        // An empty optional as the result means that no family is to be set, which leaves the
        // system font in place.
        QTest::newRow("neither: system font") << std::optional<QString>() << false << std::optional<QString>();
    }

    void voiceFallbacks()
    {
        QFETCH(std::optional<QString>, serif);
        QFETCH(bool, hasGeorgia);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(ZorvikDesign::Typography::voiceFamily(serif, hasGeorgia), expected);
    }

    // This desktop has a serif face (DejaVu Serif): the voice is it, in italics, at the asked size.
    void voiceOnThisDesktop()
    {
        const QFont voice = ZorvikDesign::Typography::voice(15);
        QVERIFY(voice.italic());
        // QFontInfo reports the face that Qt really found. QFont would only repeat the requested
        // family, even if it were not installed.
        QVERIFY2(QFontInfo(voice).family().contains(QLatin1String("Serif")), qPrintable(QFontInfo(voice).family()));
        const QFont plain = ZorvikDesign::Typography::system(15);
        // Comparing with the system font of the same size shows that changing the family and the
        // slant leaves the point size alone, whatever a size of 15 maps to.
        QCOMPARE(voice.pointSizeF(), plain.pointSizeF());
        QVERIFY(!plain.italic());
    }
};

QTEST_MAIN(DesignTokensTests)
#include "DesignTokensTests.moc"
