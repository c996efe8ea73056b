// SPDX-License-Identifier: Apache-2.0

// The whole check against a feed served over loopback HTTP by the test.
#include "Support/Update/FeedServer.h"
#include "Support/Update/UpdatePrinting.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"
#include "ZorvikUpdate/NetworkFetch.h"
#include "ZorvikUpdate/UpdateFeed.h"

#include <QTest>

using namespace std::chrono_literals;
using UpdateCheck::Result;

namespace {

// Runs UpdateFeed and NetworkFetch against FeedServer instances and compares the result, the log
// lines and the requests the server received. Time limits follow a ManualClock in the tests that
// pass one, so they expire only when a test advances it, while the QTRY macros run the event loop
// that client and server both need. The checks are made as build 45 on system 12.0.0, so the build
// 46 in this feed is a newer release.
const QByteArray appcast = "<?xml version='1.0' encoding='utf-8'?>\n"
                           "<rss version='2.0' xmlns:sparkle='https://example.com/xml-namespaces/sparkle'><channel>\n"
                           "  <item><title>Version 2.0</title><description>Faster.</description>\n"
                           "  <enclosure url='https://example.com/zorvik-2.0.tar.gz' sparkle:version='46' "
                           "sparkle:shortVersionString='2.0'/>\n"
                           "  </item>\n"
                           "</channel></rss>";

// Has to match the feed above field by field. The short version is the enclosure's "2.0", which
// replaces the title "Version 2.0".
const Appcast::Item offered {"2.0", "46", QUrl("https://example.com/zorvik-2.0.tar.gz"), {}, "Faster."};

// 8388608 is 8 * 1024 * 1024, so the 50 MB bodies below are far beyond it.
const QString tooLarge = "[ZorvikUpdate] The update feed is larger than 8388608 bytes; it was not read.";

// 50 MB of zeros, deflated to about 50 kB.
QByteArray deflateBomb()
{
    // The compressed body is far below the feed's size limit; only unpacking it, at roughly a
    // thousand to one, makes it large.
    const QByteArray compressed = qCompress(QByteArray(50 * 1024 * 1024, '\0'), 9);
    return compressed.sliced(4); // qCompress prefixes the length; what follows is a zlib stream
}

// Sets variables of the real process environment, and puts them back as they were.
class ProcessVariables {
public:
    // Saves each old value before setting the new one; no value means the variable is unset. The
    // names must differ, because a repeated one would be saved with the value just set and
    // restored to that.
    ProcessVariables(std::initializer_list<std::pair<const char*, std::optional<QByteArray>>> values)
    {
        for (const auto& [name, value] : values) {
            // Keeps an unset variable apart from one set to an empty string, so that the
            // destructor can unset it again.
            saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
            set(name, value);
        }
    }
    ~ProcessVariables()
    {
        for (const auto& [name, value] : saved)
            set(name, value);
    }

private:
    static void set(const char* name, const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    // Holds the name pointers as given, so the names must outlive this object; string literals do.
    QList<std::pair<const char*, std::optional<QByteArray>>> saved;
};

} // namespace

class FeedOverNetworkTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The last column is the start of the single log line expected, and empty when nothing may be
    // logged.
    void wholeCheck_data()
    {
        QTest::addColumn<FeedServer::Response>("response");
        QTest::addColumn<Result>("expected");
        QTest::addColumn<QString>("logged");

        QTest::newRow("newer release") << FeedServer::Response {200, appcast} << Result::updateAvailable(offered) << "";
        // Without Content-Length the end of the connection marks the end of the body, and the feed
        // must still count as complete.
        QTest::newRow("newer release, length unannounced")
            << FeedServer::Response {200, appcast, {}, false} << Result::updateAvailable(offered) << "";
        // The same feed with build 45, equal to the build that checks, is not an update.
        QTest::newRow("up to date") << FeedServer::Response {200, QByteArray(appcast).replace("'46'", "'45'")}
                                    << Result::upToDate() << "";
        // System 13 is newer than the 12.0.0 the check is made for, so the release is passed over.
        // The feed was readable, which makes the answer up to date and not unknown.
        QTest::newRow("for a newer system only") << FeedServer::Response {200,
            QByteArray(appcast).replace("<description>",
                "<sparkle:minimumSystemVersion>"
                "13</sparkle:minimumSystemVersion>"
                "<description>")} << Result::upToDate()
                                                 << "";
        QTest::newRow("not modified") << FeedServer::Response {304} << Result::unknown()
                                      << "[ZorvikUpdate] The update feed answered with HTTP status 304.";
        QTest::newRow("not found") << FeedServer::Response {404, "<html>gone</html>"} << Result::unknown()
                                   << "[ZorvikUpdate] The update feed answered with HTTP status 404.";
        // The body is a valid feed with a newer release; the status must decide before the body is
        // looked at.
        QTest::newRow("server error") << FeedServer::Response {500, appcast} << Result::unknown()
                                      << "[ZorvikUpdate] The update feed answered with HTTP status 500.";
        QTest::newRow("redirect to plain http elsewhere is not followed")
            << FeedServer::Response {301, {}, {{"Location", "http://elsewhere.example.com/appcast.xml"}}}
            << Result::unknown() << "[ZorvikUpdate] The update feed redirected to http://elsewhere.example.com/";
        // A successful status with nothing readable must give unknown; up to date would hide that
        // the feed is broken.
        QTest::newRow("empty body") << FeedServer::Response {200} << Result::unknown()
                                    << "[ZorvikUpdate] The update feed holds no release that could be read.";
        QTest::newRow("not XML") << FeedServer::Response {200, "{\"latest\": \"2.0\"}"} << Result::unknown()
                                 << "[ZorvikUpdate] The update feed holds no release that could be read.";
        QTest::newRow("entity-laden") << FeedServer::Response {200,
            "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                + QByteArray(appcast).replace("Faster.", "&b;")}
                                      << Result::unknown()
                                      << "[ZorvikUpdate] The update feed holds no release that could be read.";
        // The valid feed stands behind 50 MB of spaces, so it could be found only by reading past
        // the limit. The announced length already gives the size away.
        QTest::newRow("50 MB announced") << FeedServer::Response {200, QByteArray(50 * 1024 * 1024, ' ') + appcast}
                                         << Result::unknown() << tooLarge;
        // No length is announced here, so the limit has to take effect on the bytes as they
        // arrive.
        QTest::newRow("50 MB unannounced") << FeedServer::Response {200, QByteArray(50 * 1024 * 1024, ' ') + appcast,
            {}, false} << Result::unknown() << tooLarge;
        // The expected line shows that the read fails while decompressing and not at the feed's
        // own size limit, which would log the other message.
        QTest::newRow("50 MB compressed")
            << FeedServer::Response {200, deflateBomb(), {{"Content-Encoding", "deflate"}}} << Result::unknown()
            << "[ZorvikUpdate] The update feed could not be read: Decompression failed";
    }

    void wholeCheck()
    {
        QFETCH(FeedServer::Response, response);
        QFETCH(Result, expected);
        QFETCH(QString, logged);

        Log::Capture log;
        ManualClock clock;
        FeedServer server;
        server.setResponse(response);
        const UpdateFeed feed(server.url(), "45", "1.4", "12.0.0", UpdateFeed::networkFetch(clock));
        QFuture<Result> result = feed.check();
        // Waits in real time while the manual clock stands still, so the read's own time limit
        // cannot cause the result.
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 20000);
        QCOMPARE(result.result(), expected);
        if (logged.isEmpty()) {
            QCOMPARE(log.lines(), QStringList());
        } else {
            // One failure must give one line; the message is shown in full when its start does not
            // match.
            QCOMPARE(log.lines().size(), 1);
            QVERIFY2(log.lines().first().startsWith(logged), qPrintable(log.lines().first()));
        }

        // A single request also for the failing rows: an error is not retried.
        QCOMPARE(server.requests().size(), 1);
        const QByteArray head = server.requests().first();
        QVERIFY2(head.startsWith("GET /appcast.xml HTTP/1.1\r\n"), head.constData());
        // The request must carry neither cookies nor credentials.
        QVERIFY2(!head.contains("\r\nCookie:") && !head.contains("\r\nAuthorization:"), head.constData());
        // No read is left waiting on its deadline.
        QCOMPARE(clock.pendingCount(), 0);
    }

    // A feed that moved is followed, hop by hop, as long as every hop obeys the rule and the hops are few.
    void redirects_data()
    {
        // The request count is what this server saw: the first read and each hop back to it. A
        // refused target therefore leaves it at 1.
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<Result>("expected");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("logged");
        QTest::newRow("moved on this computer")
            << QByteArray("/moved.xml") << Result::updateAvailable(offered) << 2 << "";
        // /appcast.xml leads to /hop.xml and that to /moved.xml, which makes three requests.
        QTest::newRow("moved twice") << QByteArray("/hop.xml") << Result::updateAvailable(offered) << 3 << "";
        QTest::newRow("moved to plain http elsewhere")
            << QByteArray("http://elsewhere.example.com/appcast.xml") << Result::unknown() << 1
            << "[ZorvikUpdate] The update feed redirected to http://elsewhere.example.com/appcast.xml, which is not";
        QTest::newRow("moved to a file") << QByteArray("file:///etc/passwd") << Result::unknown() << 1
                                         << "[ZorvikUpdate] The update feed redirected to file:///etc/passwd";
        // The feed redirects to itself. The first read and the permitted redirects reach the
        // server; the redirect after those is refused without another request.
        QTest::newRow("moved in a circle")
            << QByteArray("/appcast.xml") << Result::unknown() << 1 + NetworkFetch::maximumRedirects
            << "[ZorvikUpdate] The update feed redirected more than 5 times.";
    }

    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(Result, expected);
        QFETCH(int, requests);
        QFETCH(QString, logged);
        Log::Capture log;
        ManualClock clock;
        FeedServer server;
        // This default answers any path without an entry of its own, /appcast.xml included, so the
        // circular row is redirected again each time.
        server.setResponse(FeedServer::Response {302, {}, {{"Location", location}}});
        // Relative locations with another redirect status; they have to be resolved against the
        // address that sent them.
        server.setResponse("/hop.xml", FeedServer::Response {307, {}, {{"Location", "/moved.xml"}}});
        server.setResponse("/moved.xml", FeedServer::Response {200, appcast});
        const UpdateFeed feed(server.url(), "45", "1.4", "12.0.0", UpdateFeed::networkFetch(clock));
        QFuture<Result> result = feed.check();
        QTRY_VERIFY_WITH_TIMEOUT(result.isFinished(), 20000);
        QCOMPARE(result.result(), expected);
        QCOMPARE(server.requests().size(), requests);
        if (logged.isEmpty())
            QCOMPARE(log.lines(), QStringList());
        else
            QVERIFY2(log.lines().value(0).startsWith(logged), qPrintable(log.lines().value(0)));
        QCOMPARE(clock.pendingCount(), 0);
    }

    // A feed elsewhere is read through the proxy the system names; one on this computer never is.
    void feedsElsewhereGoThroughTheSystemProxy()
    {
        FeedServer proxy;
        // The server plays the proxy, and its 502 refuses the tunnel, so the read ends without the
        // named host being reached.
        proxy.setResponse(FeedServer::Response {502});
        const QString proxyAddress = QStringLiteral("http://127.0.0.1:%1").arg(proxy.url().port());
        // The system's proxy settings are read from the process environment itself.
        const ProcessVariables env {{"https_proxy", proxyAddress.toLatin1()}, {"http_proxy", proxyAddress.toLatin1()},
            {"all_proxy", std::nullopt}, {"no_proxy", std::nullopt}};
        ManualClock clock;
        NetworkFetch fetch(clock);
        QFuture<std::optional<QByteArray>> elsewhere = fetch.get(QUrl("https://updates.zorvik.example/appcast.xml"));
        QTRY_VERIFY_WITH_TIMEOUT(elsewhere.isFinished(), 20000);
        QCOMPARE(proxy.requests().size(), 1);
        // For https a client asks the proxy for a tunnel to host and port, so CONNECT with port
        // 443 proves that the read went this way.
        QVERIFY2(proxy.requests().first().startsWith("CONNECT updates.zorvik.example:443 "),
            proxy.requests().first().constData());

        FeedServer local;
        local.setResponse(FeedServer::Response {200, appcast});
        QFuture<std::optional<QByteArray>> here = fetch.get(local.url());
        QTRY_VERIFY_WITH_TIMEOUT(here.isFinished(), 20000);
        QCOMPARE(here.result(), std::optional<QByteArray>(appcast));
        // Still the one request from before: the local read went straight to its server although
        // http_proxy is set.
        QCOMPARE(proxy.requests().size(), 1);
    }

    // The limit counts from the last progress: a redirect just before it gives the next hop a limit of its own.
    void theLimitCountsFromTheLastProgress()
    {
        Log::Capture log;
        ManualClock clock;
        FeedServer server;
        server.setResponse(FeedServer::Response {302, {}, {{"Location", "/moved.xml"}}});
        server.setResponse("/moved.xml", FeedServer::Response::hanging());
        // Keeps the redirect back while the clock moves, so that it arrives late but within the
        // limit.
        server.holdAnswers();
        NetworkFetch fetch(clock);
        QFuture<std::optional<QByteArray>> body = fetch.get(server.url());
        // The clock may move only once the request has arrived; otherwise the time would not pass
        // during a running read.
        QTRY_COMPARE(server.requests().size(), 1);
        clock.advance(NetworkFetch::timeout - 1s);
        server.releaseAnswers();
        QTRY_COMPARE(server.requests().size(), 2);
        // With the 15 s limit, 28 s have now passed since the first request but only 14 s since
        // the redirect, so the read must still be open. One second more ends it.
        clock.advance(NetworkFetch::timeout - 1s);
        QVERIFY(!body.isFinished());
        clock.advance(1s);
        QTRY_VERIFY(body.isFinished());
        QCOMPARE(body.result(), std::nullopt);
        QCOMPARE(log.lines(), QStringList {"[ZorvikUpdate] The update feed did not answer within 15 s."});
    }

    // Goes through the whole check, so it also shows that a timed-out read becomes the result
    // unknown. The two steps of the clock pin the limit to the second: open after 14 s, over at 15
    // s.
    void hangingServerTimesOut()
    {
        Log::Capture log;
        ManualClock clock;
        FeedServer server;
        server.setResponse(FeedServer::Response::hanging());
        const UpdateFeed feed(server.url(), "45", "1.4", "12.0.0", UpdateFeed::networkFetch(clock));
        QFuture<Result> result = feed.check();
        QTRY_COMPARE(server.requests().size(), 1);

        clock.advance(NetworkFetch::timeout - 1s);
        QVERIFY(!result.isFinished());
        clock.advance(1s);
        QTRY_VERIFY(result.isFinished());
        QCOMPARE(result.result(), Result::unknown());
        QCOMPARE(log.lines(), QStringList {"[ZorvikUpdate] The update feed did not answer within 15 s."});
    }

    void closingFetchAnswersReadsInFlight()
    {
        ManualClock clock;
        FeedServer server;
        server.setResponse(FeedServer::Response::hanging());
        // Declared outside the block so that it outlives the fetch whose destruction is being
        // tested.
        QFuture<std::optional<QByteArray>> body;
        {
            NetworkFetch fetch(clock);
            body = fetch.get(server.url());
            QTRY_COMPARE(server.requests().size(), 1);
        }
        // Checked without waiting: destroying the fetch must itself finish the read. It must
        // finish with an empty answer and not be cancelled, because a cancelled future has no
        // result to take.
        QVERIFY(body.isFinished());
        QVERIFY(!body.isCanceled());
        QCOMPARE(body.result(), std::nullopt);
    }

    void readsOnlyUpdateAddresses_data()
    {
        QTest::addColumn<QUrl>("address");
        QTest::newRow("file") << QUrl("file:///etc/os-release");
        QTest::newRow("plain http elsewhere") << QUrl("http://example.com/appcast.xml");
        QTest::newRow("data") << QUrl("data:text/xml,<rss/>");
    }

    // The future must already be finished when get() returns, before any event loop has run, so
    // the refusal cannot depend on a network reply. The one log line shows that it was a refusal.
    void readsOnlyUpdateAddresses()
    {
        QFETCH(QUrl, address);
        Log::Capture log;
        NetworkFetch fetch;
        QFuture<std::optional<QByteArray>> body = fetch.get(address);
        QVERIFY(body.isFinished());
        QCOMPARE(body.result(), std::nullopt);
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("[ZorvikUpdate] Refusing to read "));
    }
};

// The network classes need an application object and its event loop, which this main provides
// without a display.
QTEST_GUILESS_MAIN(FeedOverNetworkTests)
#include "FeedOverNetworkTests.moc"
