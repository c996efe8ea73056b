// SPDX-License-Identifier: Apache-2.0

#include "Support/Update/UpdatePrinting.h"
#include "ZorvikUpdate/Appcast.h"

#include <QTest>

using Appcast::Item;

namespace {

// Checks Appcast::parse with tables that pair a document with the items it must yield. feed()
// wraps item fragments in a complete RSS document that binds the sparkle prefix, while rows about
// encodings, other prefixes or broken markup build their bytes by hand. Expected items list short
// version, build, download address, minimum system version and notes, in that order. A second
// table holds documents that are very deep, very large or built on entities, where the reader has
// to stop instead of working through them.
QByteArray feed(const QByteArray& items)
{
    return "<?xml version='1.0' encoding='utf-8'?>\n"
           "<rss version='2.0' xmlns:sparkle='https://example.com/xml-namespaces/sparkle'>\n"
           "  <channel>\n"
           "  <title>Zorvik</title>\n"
           "  <description>Most recent changes</description>\n"
        + items
        + "\n"
          "  </channel>\n"
          "</rss>\n";
}

const QUrl download20(QStringLiteral("https://example.com/zorvik-2.0.tar.gz"));

} // namespace

class AppcastTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows on repeated values share one rule: the later value in document order replaces the
    // earlier one, unless it is empty or unusable. The title is the exception, as it only fills in
    // a short version that is still missing.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QList<Item>>("expected");

        // The title "Version 2.0" comes first and is then replaced by the attribute's "2.0".
        QTest::newRow("enclosure versions after a title") << feed(
            "<item><title>Version 2.0</title>\n"
            "  <enclosure url='https://example.com/zorvik-2.0.tar.gz' sparkle:version='45'\n"
            "                            sparkle:shortVersionString='2.0' length='100' "
            "type='application/octet-stream'/>\n"
            "  </item>") << QList<Item> {{"2.0", "45", download20, {}, {}}};
        QTest::newRow("title alone, trimmed")
            << feed("<item><title>\n     1.3   \n</title></item>") << QList<Item> {{"1.3", "", {}, {}, {}}};
        // Without any other short version the title is taken as it stands; no number is picked out
        // of it.
        QTest::newRow("the whole title, words included")
            << feed("<item><title>Version 2.1</title></item>") << QList<Item> {{"Version 2.1", "", {}, {}, {}}};
        // This row and the next differ only in the order of the two elements, and both must give
        // 2.0.
        QTest::newRow("a title after a short version is ignored")
            << feed("<item><sparkle:shortVersionString>2.0</sparkle:shortVersionString><title>Nine</title></item>")
            << QList<Item> {{"2.0", "", {}, {}, {}}};
        QTest::newRow("a later short version replaces the title")
            << feed("<item><title>Nine</title><sparkle:shortVersionString>2.0</sparkle:shortVersionString></item>")
            << QList<Item> {{"2.0", "", {}, {}, {}}};
        // Neither the element nor the attribute form has priority. Here the element comes last and
        // gives 46; in the next row the enclosure comes last and gives 45.
        QTest::newRow("element after the enclosure wins")
            << feed("<item><enclosure url='https://example.com/zorvik-2.0.tar.gz' sparkle:version='45'/>\n"
                    "  <sparkle:version>46</sparkle:version></item>")
            << QList<Item> {{"", "46", download20, {}, {}}};
        QTest::newRow("enclosure after the element wins") << feed(
            "<item><sparkle:version>46</sparkle:version>\n"
            "  <enclosure url='https://example.com/zorvik-2.0.tar.gz' "
            "sparkle:version='45'/></item>") << QList<Item> {{"", "45", download20, {}, {}}};
        // The element's text trims to nothing, which counts as no value, so 45 stays.
        QTest::newRow("whitespace-only element keeps the attribute") << feed(
            "<item><enclosure sparkle:version='45'/><sparkle:version>  \n"
            "  </sparkle:version></item>") << QList<Item> {{"", "45", {}, {}, {}}};
        // All three attributes are present but empty; none of them may clear what the elements
        // before them set.
        QTest::newRow("empty attributes keep earlier values")
            << feed("<item><sparkle:version>45</sparkle:version><title>2.0</title>\n"
                    "  <enclosure sparkle:version='' sparkle:shortVersionString='' url=''/></item>")
            << QList<Item> {{"2.0", "45", {}, {}, {}}};
        // The first item has notes and a minimum system version but nothing to compare, so it is
        // left out. The second shows that reading goes on after it.
        QTest::newRow("no version at all is dropped")
            << feed("<item><description>Notes</description>\n"
                    "  <sparkle:minimumSystemVersion>12</sparkle:minimumSystemVersion></item>\n"
                    "  <item><sparkle:version>7</sparkle:version></item>")
            << QList<Item> {{"", "7", {}, {}, {}}};
        // Inside CDATA nothing is markup, so the tags and even &amp; arrive unchanged; only the
        // whitespace at both ends is trimmed.
        QTest::newRow("CDATA notes are plain text")
            << feed("<item><sparkle:version>45</sparkle:version><description><![CDATA[\n"
                    "  <h2>New</h2><p>Faster &amp; <a href='https://x'>safer</a></p>\n"
                    "  ]]></description></item>")
            << QList<Item> {{"", "45", {}, {}, "<h2>New</h2><p>Faster &amp; <a href='https://x'>safer</a></p>"}};
        // "intro " before the child and "bold" inside it are both lost. What remains is " tail ",
        // trimmed to "tail".
        QTest::newRow("only the text after the last child counts") << feed(
            "<item><sparkle:version>45</sparkle:version><description>intro <b>bold</b> tail </description></item>")
                                                                   << QList<Item> {{"", "45", {}, {}, "tail"}};
        QTest::newRow("minimum system version and notes")
            << feed("<item><sparkle:version>45</sparkle:version>\n"
                    "  <sparkle:minimumSystemVersion> 12.1 </sparkle:minimumSystemVersion>\n"
                    "  <description> Fixes. </description></item>")
            << QList<Item> {{"", "45", {}, "12.1", "Fixes."}};
        // The prefix itself is matched, not the namespace it is bound to: sp has the same address
        // as sparkle and is still ignored. The first item then has no version and is dropped, and
        // the second keeps only its title.
        QTest::newRow("another prefix gives nothing") << QByteArray(
            "<rss xmlns:sp='https://example.com/xml-namespaces/sparkle'><channel>\n"
            "  <item><sp:version>46</sp:version><enclosure sp:version='45' "
            "sp:shortVersionString='2.0'/></item>\n"
            "  <item><title>Zorvik</title><sp:shortVersionString>2.0</sp:shortVersionString></item>\n"
            "  </channel></rss>") << QList<Item> {{"Zorvik", "", {}, {}, {}}};
        // Three rules meet in the second enclosure: build 46 replaces 45, the empty short version
        // leaves 2.0, and the address with its unclosed bracket leaves the first download address
        // in place.
        QTest::newRow("second enclosure: versions replace, a bad address does not") << feed(
            "<item><enclosure url='https://example.com/zorvik-2.0.tar.gz' sparkle:version='45'\n"
            "                                  sparkle:shortVersionString='2.0'/>\n"
            "  <enclosure url='http://[::1' sparkle:version='46' "
            "sparkle:shortVersionString=''/></item>") << QList<Item> {{"2.0", "46", download20, {}, {}}};
        // feed() puts a title and a description in the channel ahead of the items. This item has
        // neither, so a value leaking in from the channel would show up here.
        QTest::newRow("channel title and description change nothing")
            << feed("<item><sparkle:version>45</sparkle:version></item>") << QList<Item> {{"", "45", {}, {}, {}}};
        // The list is not sorted by version: 12 stays between 10 and 11.
        QTest::newRow("items in document order")
            << feed("<item><sparkle:version>10</sparkle:version></item>\n"
                    "  <item><sparkle:version>12</sparkle:version></item>\n"
                    "  <item><sparkle:version>11</sparkle:version></item>")
            << QList<Item> {{"", "10", {}, {}, {}}, {"", "12", {}, {}, {}}, {"", "11", {}, {}, {}}};
        // An item counts only once its end tag has been read, so the half-read second item is lost
        // while the complete first one survives the error.
        QTest::newRow("cut off in the second item")
            << QByteArray("<rss><channel><item><title>1.0</title><sparkle:version>10</sparkle:version></item>\n"
                          "  <item><title>1.1</title><sparkle:vers")
            << QList<Item> {{"1.0", "10", {}, {}, {}}};
        // The mismatched end tag is an XML error inside the second item; what was complete before
        // it is kept.
        QTest::newRow("malformed after the first item")
            << QByteArray("<rss><channel><item><title>1.0</title></item><item><title>1.1</title></oops></item>")
            << QList<Item> {{"1.0", "", {}, {}, {}}};
        QTest::newRow("undeclared entity after the first item")
            << QByteArray("<rss><channel><item><title>1.0</title></item><item><title>&evil;</title></item>")
            << QList<Item> {{"1.0", "", {}, {}, {}}};
        QTest::newRow("predefined entities and character references")
            << feed("<item><title>1.0 &amp; &#x263A;</title></item>") << QList<Item> {{"1.0 & \u263A", "", {}, {}, {}}};
        // The bytes C3 A9 are a valid UTF-8 pair and decode to one character. FF cannot occur in
        // UTF-8 and becomes U+FFFD, without failing the rest of the document.
        QTest::newRow("invalid UTF-8 becomes a replacement character") << feed(
            "<item><sparkle:version>45</sparkle:version><description><![CDATA[caf\xC3\xA9 "
            "\xFF!]]></description></item>") << QList<Item> {{"", "45", {}, {}, "caf\u00E9 \uFFFD!"}};
        // The mark stands before the XML declaration, which must otherwise be the very first thing
        // in a document.
        QTest::newRow("UTF-8 byte order mark") << "\xEF\xBB\xBF" + feed("<item><title>caf\xC3\xA9</title></item>")
                                               << QList<Item> {{"caf\u00E9", "", {}, {}, {}}};
        // E9 on its own is not valid UTF-8, so the expected character appears only if the declared
        // encoding is used. The item also sits directly under rss, without a channel.
        QTest::newRow("declared Latin-1")
            << QByteArray("<?xml version='1.0' encoding='ISO-8859-1'?><rss><item><title>caf\xE9</title></item></rss>")
            << QList<Item> {{"caf\u00E9", "", {}, {}, {}}};
        QTest::newRow("no items") << feed("") << QList<Item> {};
        QTest::newRow("empty input") << QByteArray() << QList<Item> {};
        QTest::newRow("not XML") << QByteArray("{\"version\": \"2.0\"}") << QList<Item> {};
        QTest::newRow("an HTML error page")
            << QByteArray("<html><body><h1>502 Bad Gateway</h1><hr></body></html>") << QList<Item> {};
    }

    void parse()
    {
        QFETCH(QByteArray, document);
        QFETCH(QList<Item>, expected);
        QCOMPARE(Appcast::parse(document), expected);
    }

    // Most of these documents contain a well-formed item with build 45, so the expected list shows
    // whether the reader refused the document, stopped part way or read it to the end.
    void hostileDocumentsAreReadQuicklyOrNotAtAll_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QList<Item>>("expected");

        const QByteArray item = "<item><sparkle:version>45</sparkle:version></item>";
        const QList<Item> first {{"", "45", {}, {}, {}}};

        // Each entity from l1 to l9 refers ten times to the one before it, so l9 stands for 10^9
        // copies of "lol", about 3 GB of text. The item's own version is valid, yet nothing may
        // come out.
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY l0 \"lol\">";
        for (int i = 1; i < 10; ++i)
            laughs += "<!ENTITY l" + QByteArray::number(i) + " \""
                + QByteArray("&l" + QByteArray::number(i - 1) + ";").repeated(10) + "\">";
        laughs += "]><rss><item><title>&l9;</title><sparkle:version>45</sparkle:version></item></rss>";
        QTest::newRow("entity expansion") << laughs << QList<Item> {};
        // The title would be the content of a local file if the entity were resolved; no item may
        // result.
        QTest::newRow("external entity") << QByteArray(
            "<?xml version='1.0'?><!DOCTYPE rss [<!ENTITY x SYSTEM 'file:///etc/passwd'>]>\n"
            "  <rss><item><title>&x;</title></item></rss>")
                                         << QList<Item> {};

        // Places one item below the nested elements and one directly under rss after them, so a
        // row shows both whether the deep item was read and whether reading went on.
        const auto nested = [&](int depth) {
            return "<rss>" + QByteArray("<a>").repeated(depth) + item + QByteArray("</a>").repeated(depth) + item
                + "</rss>";
        };
        // rss, the a elements, item and sparkle:version: the deepest element is three below the a elements.
        QTest::newRow("nesting at the limit") << nested(Appcast::maximumDepth - 3) << QList<Item> {first[0], first[0]};
        // One level more than the row above. The second item is shallow, but it comes after the
        // point where reading stops and is lost too.
        QTest::newRow("nesting beyond the limit") << nested(Appcast::maximumDepth - 2) << QList<Item> {};
        // Here an item comes before the nesting, and it is kept. Going too deep ends the reading
        // without discarding what was already complete.
        QTest::newRow("a million levels") << "<rss>" + item + QByteArray("<a>").repeated(1000 * 1000)
                + QByteArray("</a>").repeated(1000 * 1000) + item
                + "</rss>" << first;

        // The division rounds down, and leaving out one more item of 50 bytes makes room for the
        // 11 bytes of the rss tags, so the document stays below the limit.
        const QByteArray many = item.repeated(Appcast::maximumSize / item.size() - 1);
        QTest::newRow("just under the size limit")
            << "<rss>" + many + "</rss>" << QList<Item>(Appcast::maximumSize / item.size() - 1, first[0]);
        // The items at the front are valid, but an oversized document yields nothing at all,
        // unlike one that is too deep.
        QTest::newRow("50 MB") << "<rss>" + item.repeated(50 * 1024 * 1024 / item.size()) + "</rss>" << QList<Item> {};
    }

    void hostileDocumentsAreReadQuicklyOrNotAtAll()
    {
        QFETCH(QByteArray, document);
        QFETCH(QList<Item>, expected);
        // For lists, QCOMPARE reports the first index that differs and prints both items through
        // the toString in UpdatePrinting.h.
        QCOMPARE(Appcast::parse(document), expected);
    }
};

// Starts a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(AppcastTests)
#include "AppcastTests.moc"
