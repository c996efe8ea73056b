// SPDX-License-Identifier: Apache-2.0

#include "Support/Update/UpdatePrinting.h"
#include "ZorvikUpdate/UpdateCheck.h"
#include "ZorvikUpdate/Version.h"

#include <QTest>

using Appcast::Item;
using UpdateCheck::Result;

namespace {

// A plain int can stand in the test rows and be negated for the swapped comparison;
// std::strong_ordering has no unary minus.
int sign(std::strong_ordering order)
{
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// A null minimum, the default, becomes nullopt, while an empty but non-null one stays an engaged
// optional. So build("46") names no minimum and build("46", "") names an empty one, two cases that
// newest() must both accept. Inside the function the name build means the parameter.
Item build(const QString& build, const QString& minimum = {})
{
    return Item {"", build, {}, minimum.isNull() ? std::nullopt : std::optional(minimum), {}};
}

} // namespace

// Covers the order of version texts first and then the choice of a release that is built on it.
// The rows of newest_data() rely on rules that compare_data() pins down, such as 14.0 being equal
// to 14.0.0, so a failure in compare() is the one to look at first.
class VersionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A version is a list of numbers and texts. Separators and a change between digits and letters
    // end a part, missing parts count as 0, and text ranks below every number. So 1.0a reads as 1,
    // 0, a and loses to 1.0, whose missing third part is 0.
    void compare_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");

        QTest::newRow("1.0 = 1") << "1.0"
                                 << "1" << 0;
        QTest::newRow("1 = 1.0.0") << "1"
                                   << "1.0.0" << 0;
        QTest::newRow("1.10 > 1.9") << "1.10"
                                    << "1.9" << 1;
        QTest::newRow("2 > 1.99") << "2"
                                  << "1.99" << 1;
        QTest::newRow("1.0-beta < 1.0") << "1.0-beta"
                                        << "1.0" << -1;
        QTest::newRow("1.0a < 1.0") << "1.0a"
                                    << "1.0" << -1;
        QTest::newRow("1.0.1 > 1.0") << "1.0.1"
                                     << "1.0" << 1;
        QTest::newRow("2.0 RC1 = 2.0-rc1") << "2.0 RC1"
                                           << "2.0-rc1" << 0;
        QTest::newRow("empty = 0") << ""
                                   << "0" << 0;
        QTest::newRow("0 = 0.0") << "0"
                                 << "0.0" << 0;
        QTest::newRow("beta2 < 1") << "beta2"
                                   << "1" << -1;
        QTest::newRow("1.2a < 1.2b") << "1.2a"
                                     << "1.2b" << -1;
        // The digits do not fit a 64-bit number, so the part is treated as text and ranks below 0.
        // Read as a number it would win.
        QTest::newRow("25 digits are text") << "1.1234567890123456789012345"
                                            << "1.0" << -1;
        // This is 2^63 - 1, the last value still compared as a number; the next row has one digit
        // more and falls below 1.
        QTest::newRow("the largest 64-bit number") << "9223372036854775807"
                                                   << "9223372036854775806" << 1;
        QTest::newRow("one more digit is text") << "92233720368547758070"
                                                << "1" << -1;
        // Runs of separators produce no empty parts, which would otherwise count as extra
        // components and shift the 1 and the 2.
        QTest::newRow("separators vanish") << "..1__2++"
                                           << "1.2" << 0;
        QTest::newRow("surrounding space") << "  1.2\n"
                                           << "1.2" << 0;
        QTest::newRow("leading zeros") << "1.02"
                                       << "1.2" << 0;
        QTest::newRow("text against text") << "1.alpha"
                                           << "1.beta" << -1;
        QTest::newRow("case is ignored") << "1.BETA"
                                         << "1.beta" << 0;
        // One side has a single accented letter, the other an e followed by a combining accent.
        // They are equal only if the texts are normalised before comparing.
        QTest::newRow("composed and decomposed letters") << "1.caf\u00E9"
                                                         << "1.cafe\u0301" << 0;
        // In UTF-16 the first character starts with the surrogate D835, which is below FB01.
        // Comparing code units would therefore reverse the result; the order must follow whole
        // code points.
        QTest::newRow("scalar order beyond the BMP") << "1.\U0001D400"
                                                     << "1.\uFB01" << 1;
        // The character is a digit in Unicode, but only ASCII digits form numbers. As text it
        // ranks below 3 instead of equalling it.
        QTest::newRow("non-ASCII digits are text") << "1.\u0663"
                                                   << "1.3" << -1;
    }

    void compare()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(sign(Version::compare(a, b)), expected);
        // Swapping the arguments must flip the sign, so each row also checks the opposite
        // direction; 0 stays 0.
        QCOMPARE(sign(Version::compare(b, a)), -expected);
    }

    void newest_data()
    {
        QTest::addColumn<QList<Item>>("items");
        QTest::addColumn<QString>("currentBuild");
        QTest::addColumn<QString>("currentShortVersion");
        QTest::addColumn<QString>("systemVersion");
        QTest::addColumn<Result>("expected");

        // These two differ only in their URL, which shows which of two equal releases was picked.
        const Item first12 {"1.2", "12", QUrl("https://example.com/first"), {}, {}};
        const Item second12 {"1.2", "12", QUrl("https://example.com/second"), {}, {}};

        QTest::newRow("the highest build wins") << QList<Item> {build("10"), build("12"), build("11")} << "1"
                                                << ""
                                                << "12.0.0" << Result::updateAvailable(build("12"));
        QTest::newRow("the first of equals wins") << QList<Item> {first12, second12} << "1"
                                                  << ""
                                                  << "12.0.0" << Result::updateAvailable(first12);
        QTest::newRow("same build is up to date") << QList<Item> {build("45")} << "45"
                                                  << ""
                                                  << "12.0.0" << Result::upToDate();
        QTest::newRow("newer build") << QList<Item> {build("46")} << "45"
                                     << ""
                                     << "12.0.0" << Result::updateAvailable(build("46"));
        QTest::newRow("older build") << QList<Item> {build("44")} << "45"
                                     << ""
                                     << "12.0.0" << Result::upToDate();
        // With no build on either side the short versions decide, part by part: 10 is above 9 and
        // above 2, so 1.10 is newer than 1.2.
        QTest::newRow("short versions when no builds") << QList<Item> {{"1.10", "", {}, {}, {}}} << ""
                                                       << "1.2"
                                                       << "12.0.0" << Result::updateAvailable({"1.10", "", {}, {}, {}});
        // The item has no build, so its short version 50 takes that place and is compared with the
        // running build 45.
        QTest::newRow("an item's short version against the running build")
            << QList<Item> {{"50", "", {}, {}, {}}} << "45"
            << "1.2"
            << "12.0.0" << Result::updateAvailable({"50", "", {}, {}, {}});
        QTest::newRow("needs a newer system") << QList<Item> {build("46", "14.0")} << "45"
                                              << ""
                                              << "13.6.1" << Result::upToDate();
        // The minimum is inclusive, and 14.0.0 equals 14.0 because the missing part counts as 0.
        QTest::newRow("system equal to the minimum") << QList<Item> {build("46", "14.0")} << "45"
                                                     << ""
                                                     << "14.0.0" << Result::updateAvailable(build("46", "14.0"));
        QTest::newRow("an empty minimum never drops") << QList<Item> {build("46", "")} << "45"
                                                      << ""
                                                      << "1.0.0" << Result::updateAvailable(build("46", ""));
        // Items the system cannot run must be removed before the highest is chosen. Build 48 needs
        // 13.0 and drops out on 12.1.0, build 47 needs just 12.1 and stays, and it beats 46.
        // Picking 48 first and then testing its minimum would find no update.
        QTest::newRow("the newest this system runs")
            << QList<Item> {build("46"), build("48", "13.0"), build("47", "12.1")} << "45"
            << ""
            << "12.1.0" << Result::updateAvailable(build("47", "12.1"));
        QTest::newRow("all need a newer system") << QList<Item> {build("46", "13"), build("47", "14")} << "45"
                                                 << ""
                                                 << "12.0.0" << Result::upToDate();
        // An empty list counts as up to date here. UpdateFeed::check() reports unknown for a feed
        // without readable releases, so it has to tell that case apart itself.
        QTest::newRow("no items") << QList<Item> {} << "45"
                                  << ""
                                  << "12.0.0" << Result::upToDate();
    }

    void newest()
    {
        QFETCH(QList<Item>, items);
        QFETCH(QString, currentBuild);
        QFETCH(QString, currentShortVersion);
        QFETCH(QString, systemVersion);
        QFETCH(Result, expected);
        QCOMPARE(UpdateCheck::newest(items, currentBuild, currentShortVersion, systemVersion), expected);
    }
};

QTEST_GUILESS_MAIN(VersionTests)
#include "VersionTests.moc"
