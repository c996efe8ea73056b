// SPDX-License-Identifier: Apache-2.0

#include "Support/Update/ScriptedFetch.h"
#include "Support/Update/UpdatePrinting.h"
#include "ZorvikKit/Log.h"
#include "ZorvikUpdate/UpdateFeed.h"
#include "ZorvikUpdate/linux/SystemVersion.h"

#include <QTemporaryDir>
#include <QTest>

using UpdateCheck::Result;

namespace {

// The two items carry their build in different places: 46 as an attribute on the enclosure, 50 as
// a child element. Against build 45 on system 12.0.0 the answer is 46, because 50 asks for system
// 13; on 13.0.0 it is 50. The sparkle prefix is not declared, so the reader has to accept it
// undeclared.
const QByteArray appcast
    = "<rss><channel>\n"
      "  <item><title>2.0</title><enclosure url='https://example.com/2.0' sparkle:version='46'/></item>\n"
      "  <item><title>3.0</title><sparkle:version>50</sparkle:version>\n"
      "  <sparkle:minimumSystemVersion>13</sparkle:minimumSystemVersion></item>\n"
      "</channel></rss>";

// Every feed made here runs build 45 on system 12.0.0, so the sample appcast offers it build 46.
UpdateFeed feedAt(const QString& address, const ScriptedFetch& fetch)
{
    return UpdateFeed(QUrl(address), "45", "1.4", "12.0.0", fetch.function());
}

} // namespace

// Drives UpdateFeed with a ScriptedFetch in place of the network. Qt Test calls each private slot
// and, where a slot of the same name ending in _data exists, runs the test once for each row that
// slot adds. The rows go from reading the bundle's keys and the system version to whole checks,
// where the returned result, the addresses requested and the lines logged must all agree.
class UpdateFeedTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A missing address becomes nullopt, while missing versions become empty strings.
    void fromBundle_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<std::optional<QUrl>>("feedURL");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shortVersion");

        const QUrl feed("https://updates.example.com/appcast.xml");
        QTest::newRow("all keys") << QVariantMap {{"SUFeedURL", feed.toString()}, {"CFBundleVersion", "87"},
            {"CFBundleShortVersionString", "1.4"}}
                                  << std::optional(feed) << "87"
                                  << "1.4";
        QTest::newRow("no keys") << QVariantMap {} << std::optional<QUrl>() << ""
                                 << "";
        QTest::newRow("empty feed address") << QVariantMap {{"SUFeedURL", ""}} << std::optional<QUrl>() << ""
                                            << "";
        // The bracket of the IPv6 host is never closed, so QUrl cannot parse the address, which
        // then counts as not configured.
        QTest::newRow("not a URL") << QVariantMap {{"SUFeedURL", "http://[::1"}} << std::optional<QUrl>() << ""
                                   << "";
        // Values must be stored as text. QVariant would turn the number 87 into "87" if asked, so
        // a plain toString() on the value would fail this row.
        QTest::newRow("not text") << QVariantMap {{"SUFeedURL", QVariant(QUrl(feed))}, {"CFBundleVersion", 87}}
                                  << std::optional<QUrl>() << ""
                                  << "";
    }

    void fromBundle()
    {
        QFETCH(QVariantMap, info);
        QFETCH(std::optional<QUrl>, feedURL);
        QFETCH(QString, build);
        QFETCH(QString, shortVersion);
        // The empty second argument does no harm here, since the test reads the accessors and
        // never calls check().
        const UpdateFeed feed = UpdateFeed::fromBundle(BundleInfo {info}, {}, "12.0.0");
        QCOMPARE(feed.feedURL(), feedURL);
        QCOMPARE(feed.currentBuild(), build);
        QCOMPARE(feed.currentShortVersion(), shortVersion);
        QCOMPARE(feed.systemVersion(), QStringLiteral("12.0.0"));
    }

    // Reads the test program's own bundle information, not a made-up map. The short version must
    // equal the project version set at build time; the other two keys need only be present, so an
    // empty value passes.
    void configuredBundle()
    {
        const QVariantMap& info = BundleInfo::main().infoDictionary;
        QCOMPARE(info.value("CFBundleShortVersionString").toString(), QStringLiteral(ZORVIK_PROJECT_VERSION));
        QVERIFY(info.contains("CFBundleVersion"));
        QVERIFY(info.contains("SUFeedURL"));
    }

    // The expected text has exactly three numeric parts: missing ones become 0, those past the
    // third are dropped, and leading zeros go, so 22.04 gives 22.4.0. A suffix ends the number, so
    // 9.3-beta gives 9.3.0, and a text without a usable number gives 0.0.0.
    void systemVersion_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("expected");

        QTest::newRow("Debian") << QByteArray(
            "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
            "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n")
                                << "12.0.0";
        QTest::newRow("two parts, leading zero") << QByteArray("VERSION_ID=22.04\n") << "22.4.0";
        QTest::newRow("single quotes, three parts") << QByteArray("VERSION_ID='15.5.2'\n") << "15.5.2";
        QTest::newRow("more than three parts") << QByteArray("VERSION_ID=\"1.2.3.4\"\n") << "1.2.3";
        QTest::newRow("suffix") << QByteArray("VERSION_ID=\"9.3-beta\"\n") << "9.3.0";
        QTest::newRow("not numeric") << QByteArray("VERSION_ID=rolling\n") << "0.0.0";
        QTest::newRow("missing") << QByteArray("ID=arch\nBUILD_ID=rolling\n") << "0.0.0";
        QTest::newRow("empty file") << QByteArray() << "0.0.0";
    }

    // Each text is parsed twice, once from memory and once through a file, so both entry points
    // must agree.
    void systemVersion()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, expected);
        QCOMPARE(SystemVersion::fromOsRelease(osRelease), expected);

        QTemporaryDir dir;
        QFile file(dir.filePath("os-release"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(osRelease);
        // Closing flushes the buffered text; read() opens the file by name and might otherwise
        // find it empty.
        file.close();
        QCOMPARE(SystemVersion::read(file.fileName()), expected);
    }

    // A file that cannot be opened gives the same answer as one without a version, so callers need
    // no separate error case.
    void unreadableOsReleaseCountsAsZero() { QCOMPARE(SystemVersion::read("/nonexistent/os-release"), "0.0.0"); }

    // In the answer column nullopt stands for a failed read and an engaged empty array for a reply
    // without a body. Both end as unknown, but only the second makes the feed log a line.
    void check_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::addColumn<Result>("expected");
        QTest::addColumn<QString>("logged");

        const Appcast::Item build46 {"2.0", "46", QUrl("https://example.com/2.0"), {}, {}};
        // This item has no enclosure in the appcast, hence the empty URL, and it is still offered.
        const Appcast::Item build50 {"3.0", "50", {}, "13", {}};
        QTest::newRow("newer for this system")
            << "12.0.0" << std::optional(appcast) << Result::updateAvailable(build46) << "";
        QTest::newRow("newest needs a newer system")
            << "13.0.0" << std::optional(appcast) << Result::updateAvailable(build50) << "";
        // The item sits directly under rss, without a channel, and must still be read: otherwise
        // the result would be unknown with a log line. Its build 45 equals the running one, so
        // nothing is newer.
        QTest::newRow("nothing newer") << "12.0.0"
                                       << std::optional<QByteArray>(
                                              "<rss><item><sparkle:version>45</sparkle:version></item></rss>")
                                       << Result::upToDate() << "";
        // A release was read but does not fit this system, which counts as up to date and not as
        // unknown.
        QTest::newRow("every item needs a newer system")
            << "11.0.0"
            << std::optional<QByteArray>(
                   "<rss><item><sparkle:version>50</sparkle:version><sparkle:minimumSystemVersion>13"
                   "</sparkle:minimumSystemVersion></item></rss>")
            << Result::upToDate() << "";
        QTest::newRow("failed read") << "12.0.0" << std::optional<QByteArray>() << Result::unknown() << "";
        QTest::newRow("empty body") << "12.0.0" << std::optional(QByteArray()) << Result::unknown()
                                    << "[ZorvikUpdate] The update feed holds no release that could be read.";
        QTest::newRow("not XML") << "12.0.0" << std::optional<QByteArray>("\x89PNG\r\n\x1a\n") << Result::unknown()
                                 << "[ZorvikUpdate] The update feed holds no release that could be read.";
    }

    // The log capture starts before the check so that it sees every line the check writes.
    void check()
    {
        QFETCH(QString, system);
        QFETCH(std::optional<QByteArray>, answer);
        QFETCH(Result, expected);
        QFETCH(QString, logged);

        Log::Capture log;
        ScriptedFetch fetch;
        fetch.answerWith(answer);
        const QUrl address("https://updates.example.com/appcast.xml");
        const UpdateFeed feed(address, "45", "1.4", system, fetch.function());
        QFuture<Result> result = feed.check();
        result.waitForFinished();
        QCOMPARE(result.result(), expected);
        // Comparing the whole list also proves that one check makes exactly one request.
        QCOMPARE(fetch.requested(), QList<QUrl> {address});
        // An empty expectation means that nothing at all may be logged.
        QCOMPARE(log.lines(), logged.isEmpty() ? QStringList() : QStringList {logged});
    }

    void unusableAddressesAreNotRead_data()
    {
        QTest::addColumn<std::optional<QUrl>>("address");
        QTest::addColumn<QString>("logged");

        QTest::newRow("none") << std::optional<QUrl>()
                              << "[ZorvikUpdate] No update feed address is configured; not checking.";
        QTest::newRow("plain http") << std::optional(QUrl("http://updates.example.com/appcast.xml"))
                                    << "[ZorvikUpdate] Ignoring the update feed address "
                                       "http://updates.example.com/appcast.xml: it must use https.";
        QTest::newRow("file")
            << std::optional(QUrl("file:///etc/passwd"))
            << "[ZorvikUpdate] Ignoring the update feed address file:///etc/passwd: it must use https.";
        QTest::newRow("relative") << std::optional(QUrl("appcast.xml"))
                                  << "[ZorvikUpdate] Ignoring the update feed address appcast.xml: it must use https.";
        QTest::newRow("http to another host") << std::optional(QUrl("http://127.0.0.1.example.com/appcast.xml"))
                                              << "[ZorvikUpdate] Ignoring the update feed address "
                                                 "http://127.0.0.1.example.com/appcast.xml: it must use https.";
    }

    void unusableAddressesAreNotRead()
    {
        QFETCH(std::optional<QUrl>, address);
        QFETCH(QString, logged);

        Log::Capture log;
        ScriptedFetch fetch;
        // The fetch could deliver a newer release, so a feed that did read the address would
        // report an update instead of unknown.
        fetch.answerWith(appcast);
        const UpdateFeed feed(address, "45", "1.4", "12.0.0", fetch.function());
        QFuture<Result> result = feed.check();
        // There is no wait before this line: a refused address must give a finished future at
        // once.
        QVERIFY(result.isFinished());
        QCOMPARE(result.result(), Result::unknown());
        QVERIFY(fetch.requested().isEmpty());
        QCOMPARE(log.lines(), QStringList {logged});
    }

    void loopbackHttpIsRead_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("IPv4") << "http://127.0.0.1:8080/appcast.xml";
        QTest::newRow("IPv4 block") << "http://127.3.2.1/appcast.xml";
        QTest::newRow("IPv6") << "http://[::1]:8080/appcast.xml";
        QTest::newRow("https anywhere") << "https://updates.example.com:8443/appcast.xml";
    }

    void loopbackHttpIsRead()
    {
        QFETCH(QString, address);
        ScriptedFetch fetch;
        fetch.answerWith(appcast);
        // The feed is a temporary that is gone at the end of this statement, so the future must be
        // able to finish without it.
        QFuture<Result> result = feedAt(address, fetch).check();
        result.waitForFinished();
        QCOMPARE(result.result().kind(), Result::Kind::updateAvailable);
        QCOMPARE(fetch.requested(), QList<QUrl> {QUrl(address)});
    }

    // When the fetch goes away without answering, the future must still finish and hold a value;
    // result() on a future without one would be an error.
    void abandonedFetchIsUnknown()
    {
        ScriptedFetch fetch;
        fetch.setHeld(true);
        QFuture<Result> result;
        {
            // The held answer is dropped with the last copy of the fetch.
            const UpdateFeed feed = feedAt("https://updates.example.com/appcast.xml", fetch);
            // The future is declared outside the block so that it outlives the feed, whose copy of
            // the fetch has to go first.
            result = feed.check();
        }
        // Replacing the script releases the remaining copy. Waiting before this step would mean
        // waiting for an answer that is still held.
        fetch = ScriptedFetch();
        result.waitForFinished();
        QCOMPARE(result.result(), Result::unknown());
    }
};

QTEST_GUILESS_MAIN(UpdateFeedTests)
#include "UpdateFeedTests.moc"
