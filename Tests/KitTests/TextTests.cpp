// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/Text.h"

#include <QTest>

// Pins down the contract of the Text helpers through tables of inputs and expected results.
// Length, prefix and suffix are checked together on each text, so a row shows that both cuts agree
// with the count about where a character ends. The other tests cover trimming and case beyond
// ASCII, and number parsing that answers with an empty optional instead of a guess. The parsing
// test changes the process-wide default locale for a moment and has to put it back.
class TextTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cutsCountCharactersAsTheUserSeesThem_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");

        // QString counts UTF-16 units, which is not what the user sees: this family takes 8 units,
        // the flag 4, the thumb 4, the accented e 2 and the stacked a 3. A cut made by units could
        // fall inside any of them.
        const QString family = QStringLiteral("👨‍👩‍👧"); // one character of five code points
        const QString flag = QStringLiteral("🇫🇷"); // regional indicator pair
        const QString thumb = QStringLiteral("👍🏽"); // emoji with a skin-tone modifier
        const QString eAcute = QStringLiteral("e\u0301"); // e + combining acute accent
        const QString stacked = QStringLiteral("a\u0308\u0323"); // a with two combining marks

        QTest::newRow("empty") << QString() << 3 << 0 << QString() << QString();
        QTest::newRow("ascii") << QStringLiteral("hello") << 2 << 5 << QStringLiteral("he") << QStringLiteral("lo");
        // A count larger than the text gives the whole text back from either end.
        QTest::newRow("count beyond length")
            << QStringLiteral("hi") << 10 << 2 << QStringLiteral("hi") << QStringLiteral("hi");
        QTest::newRow("zero count") << QStringLiteral("hi") << 0 << 2 << QString() << QString();
        // Four characters although the string holds 18 units (8 + 1 + 1 + 8). Two from the front
        // are the family and a, two from the back are b and the family.
        QTest::newRow("zwj family") << family + QStringLiteral("ab") + family << 2 << 4 << family + QStringLiteral("a")
                                    << QStringLiteral("b") + family;
        // Six regional indicators in a row look alike, so they have to be paired from the start:
        // three flags, not six characters and not one.
        QTest::newRow("flag") << flag + flag + flag << 1 << 3 << flag << flag;
        QTest::newRow("skin tone") << QStringLiteral("x") + thumb << 1 << 2 << QStringLiteral("x") << thumb;
        QTest::newRow("combining") << QStringLiteral("caf") + eAcute << 4 << 4 << QStringLiteral("caf") + eAcute
                                   << QStringLiteral("caf") + eAcute;
        // Both cuts fall between an accent and the next base letter, so no accent is lost or left
        // without its letter.
        QTest::newRow("combining cut") << eAcute + eAcute + eAcute << 2 << 3 << eAcute + eAcute << eAcute + eAcute;
        QTest::newRow("two marks") << stacked + QStringLiteral("b") << 1 << 2 << stacked << QStringLiteral("b");
        // A carriage return with its line feed is one character, so the length is 3, and taking
        // two from either end keeps the pair whole.
        QTest::newRow("crlf is one") << QStringLiteral("a\r\nb") << 2 << 3 << QStringLiteral("a\r\n")
                                     << QStringLiteral("\r\nb");
    }
    void cutsCountCharactersAsTheUserSeesThem()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QFETCH(int, length);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QCOMPARE(Text::length(text), length);
        QCOMPARE(Text::prefix(text, count), prefix);
        QCOMPARE(Text::suffix(text, count), suffix);
    }

    void caseAndSpace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("capitalized");
        QTest::newRow("name") << QStringLiteral("zorvik") << QStringLiteral("zorvik") << QStringLiteral("zorvik")
                              << QStringLiteral("Zorvik");
        // Only trimmed drops the outer blanks; the two case functions keep them. Capitalizing also
        // lowers the rest of each word, so zorVIK becomes Zorvik.
        QTest::newRow("words") << QStringLiteral("  hEY zorVIK\n") << QStringLiteral("hEY zorVIK")
                               << QStringLiteral("  hey zorvik\n") << QStringLiteral("  Hey Zorvik\n");
        // No-break space, em space and ideographic space count as blanks here, and the first
        // letter after them is still found when capitalizing.
        QTest::newRow("unicode space") << QStringLiteral("\u00a0\u2003Ärger\u3000") << QStringLiteral("Ärger")
                                       << QStringLiteral("\u00a0\u2003ärger\u3000")
                                       << QStringLiteral("\u00a0\u2003Ärger\u3000");
        // An apostrophe doesn't start a new word, otherwise this would come out as Don'T; the
        // hyphen in the next row does.
        QTest::newRow("apostrophe") << QStringLiteral("don't stop") << QStringLiteral("don't stop")
                                    << QStringLiteral("don't stop") << QStringLiteral("Don't Stop");
        QTest::newRow("hyphen") << QStringLiteral("mary-jane") << QStringLiteral("mary-jane")
                                << QStringLiteral("mary-jane") << QStringLiteral("Mary-Jane");
        QTest::newRow("greek") << QStringLiteral("ΣΟΦΙΑ") << QStringLiteral("ΣΟΦΙΑ") << QStringLiteral("σοφια")
                               << QStringLiteral("Σοφια");
    }
    void caseAndSpace()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QFETCH(QString, lower);
        QFETCH(QString, capitalized);
        QCOMPARE(Text::trimmed(text), trimmed);
        QCOMPARE(Text::lowercased(text), lower);
        QCOMPARE(Text::capitalized(text), capitalized);
    }

    void numbersIgnoreTheUsersLocale_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("decimal") << QStringLiteral("0.7") << true << 0.7;
        QTest::newRow("integer") << QStringLiteral("1200") << true << 1200.0;
        QTest::newRow("negative") << QStringLiteral("-3") << true << -3.0;
        QTest::newRow("exponent") << QStringLiteral("1e3") << true << 1000.0;
        // The value in the invalid rows is only a filler, since the test compares it just for
        // valid ones.
        QTest::newRow("comma") << QStringLiteral("0,7") << false << 0.0;
        QTest::newRow("empty") << QString() << false << 0.0;
        // The whole text has to be a number: a leading blank is refused, and so is the trailing
        // letter in the next row.
        QTest::newRow("spaces") << QStringLiteral(" 1") << false << 0.0;
        QTest::newRow("garbage") << QStringLiteral("1s") << false << 0.0;
    }
    void numbersIgnoreTheUsersLocale()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        // German writes the decimal separator as a comma, so a parser that followed the default
        // locale would accept 0,7 and misread 0.7. The old default is restored before the first
        // QCOMPARE, because a failing one returns from the function and would leave German set for
        // the tests after it.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto parsed = Text::parseDouble(text);
        QLocale::setDefault(saved);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void integers()
    {
        QCOMPARE(Text::parseInteger(u"8765"), std::optional<qint64>(8765));
        QCOMPARE(Text::parseInteger(u"-1"), std::optional<qint64>(-1));
        // Twenty digits exceed the largest qint64, 9223372036854775807; the result must be empty,
        // not wrapped or clamped.
        QCOMPARE(Text::parseInteger(u"99999999999999999999"), std::nullopt);
        // A fraction is refused rather than cut to 12, and an empty text is not zero.
        QCOMPARE(Text::parseInteger(u"12.5"), std::nullopt);
        QCOMPARE(Text::parseInteger(u""), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TextTests)
#include "TextTests.moc"
