// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "ZorvikHUD/HUDBrainClient.h"
#include "ZorvikHUD/native/NativeHUDFeeds.h"
#include "ZorvikKit/ManualClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <future>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QByteArray>)
using Sizes = QHash<QString, QSizeF>;
Q_DECLARE_METATYPE(Sizes)

namespace {

// JSON written with single quotes, which keeps the tables readable.
std::optional<QByteArray> body(const char* json)
{
    // Every single quote is turned into a double one, so the texts in these tables cannot contain
    // an apostrophe.
    return QByteArray(json).replace('\'', '"');
}

// Builds one element of a "cards" answer as the brain would send it; the state is "pending" unless
// given.
QJsonObject card(const QString& id, const QString& title, const QString& state = QStringLiteral("pending"))
{
    return {{"id", id}, {"title", title}, {"state", state}};
}

// Turns the callback interface into a blocking call. The caller's thread waits in get() without
// running an event loop, so the answer has to arrive inside send() or on another thread. The
// callback holds the promise by reference, which is sound because this function does not return
// before the answer is in. It must be called exactly once: never would block here for good, and a
// second set_value() would throw.
std::optional<QByteArray> exchange(HUDBrainLink& link, int port, HUDBrainLink::Request request)
{
    std::promise<std::optional<QByteArray>> answered;
    std::future<std::optional<QByteArray>> answer = answered.get_future();
    link.send(port, std::move(request), [&](std::optional<QByteArray> body) { answered.set_value(std::move(body)); });
    return answer.get();
}

} // namespace

class HUDFeedsTests : public QObject {
    Q_OBJECT

    StandInBrain brain {QStringLiteral("hud-token")};

    QByteArray bearer() const { return "Bearer hud-token"; }

private Q_SLOTS:
    void initTestCase() { QVERIFY(brain.start()); }

    // Only the record is cleared here; a test that changes a route for its own ends has to put it
    // back, as stalledCardsTimeOut() does.
    void init() { brain.clearRequests(); }

    void layoutSizes_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::addColumn<Sizes>("sizes");
        QTest::newRow("notch and panel") << body("{'notch': [185, 32], 'panel': [520, 640]}")
                                         << Sizes {{"notch", {185, 32}}, {"panel", {520, 640}}};
        // Each size is judged on its own: the unusable panel is left out and the bar beside it is
        // kept.
        QTest::newRow("a panel of width 0 is not usable")
            << body("{'bar': [440, 37], 'panel': [0, 620]}") << Sizes {{"bar", {440, 37}}};
        // Only the first two numbers of a pair are read, so the 9 has no effect, and an unknown
        // name does not enter the result.
        QTest::newRow("extra elements and members ignored")
            << body("{'bar': [440, 37, 9], 'other': [1, 1]}") << Sizes {{"bar", {440, 37}}};
        QTest::newRow("one number") << body("{'notch': [185]}") << Sizes {};
        // Numbers written as text are not converted; the entry is left out.
        QTest::newRow("two strings") << body("{'notch': ['185', '32']}") << Sizes {};
        QTest::newRow("negative") << body("{'panel': [-5, 32]}") << Sizes {};
        QTest::newRow("not an object") << body("[1, 2]") << Sizes {};
        QTest::newRow("not JSON") << body("<html>") << Sizes {};
        QTest::newRow("no body") << std::optional<QByteArray>() << Sizes {};
    }

    void layoutSizes()
    {
        QFETCH(std::optional<QByteArray>, answer);
        QFETCH(Sizes, sizes);
        QCOMPARE(NativeHUDFeeds::layoutSizes(answer), sizes);
    }

    void decodeCards_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("two cards") << body("{'cards': [{'id': 'a', 'title': 'A'}, {'id': 'b', 'title': 'B'}]}")
                                   << QStringList {"a", "b"};
        // An object needs both an id and a title to become a card; one lacking either is passed
        // over and the rest still count.
        QTest::newRow("objects that make no card are skipped")
            << body("{'cards': [{'id': 'a'}, {'id': 'b', 'title': 'B'}, {'title': 'no id'}]}") << QStringList {"b"};
        QTest::newRow("cards is an object") << body("{'cards': {}}") << QStringList {};
        // Stricter than the row above: an element that is no object voids the whole list, so the
        // valid card "a" is lost too.
        QTest::newRow("one element is no object")
            << body("{'cards': [{'id': 'a', 'title': 'A'}, 1]}") << QStringList {};
        QTest::newRow("no cards member") << body("{'ok': true}") << QStringList {};
        QTest::newRow("not JSON") << body("{'cards': [") << QStringList {};
        // No answer reads the same as an empty list, so callers need no separate error path.
        QTest::newRow("no body") << std::optional<QByteArray>() << QStringList {};
    }

    void decodeCards()
    {
        QFETCH(std::optional<QByteArray>, answer);
        QFETCH(QStringList, ids);
        QStringList read;
        for (const ActionCardSpec& card : NativeHUDFeeds::decodeCards(answer))
            read.append(card.id);
        QCOMPARE(read, ids);
    }

    void latestVersionOfEachCard()
    {
        ActionCardSpec a;
        a.id = "a";
        a.title = "first";
        ActionCardSpec b;
        b.id = "b";
        b.title = "B";
        ActionCardSpec newer = a;
        newer.title = "second";
        // The newer version of "a" takes the place of the first one, so the order stays a, b
        // although the newer one came last.
        const QList<ActionCardSpec> kept = NativeHUDFeeds::latest({a, b, newer});
        QCOMPARE(kept.size(), 2);
        QCOMPARE(kept[0].title, QStringLiteral("second"));
        QCOMPARE(kept[1].id, QStringLiteral("b"));
        QVERIFY(NativeHUDFeeds::latest({}).isEmpty());
    }

    void decisions_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("answer");
        QTest::addColumn<bool>("settled");
        // Only a JSON true settles a decision. Text, numbers and a missing member count as not
        // settled, and so does having no answer.
        QTest::newRow("ok true") << body("{'ok': true}") << true;
        QTest::newRow("ok false") << body("{'ok': false}") << false;
        QTest::newRow("ok as text") << body("{'ok': 'yes'}") << false;
        QTest::newRow("ok as number") << body("{'ok': 1}") << false;
        QTest::newRow("no ok") << body("{}") << false;
        QTest::newRow("not JSON") << body("yes") << false;
        QTest::newRow("no body") << std::optional<QByteArray>() << false;
    }

    void decisions()
    {
        QFETCH(std::optional<QByteArray>, answer);
        QFETCH(bool, settled);
        QCOMPARE(NativeHUDFeeds::decisionSettled(answer), settled);
    }

    void decisionBodies()
    {
        // An id that is blank after trimming yields no body, so there is nothing to send.
        QVERIFY(!NativeHUDFeeds::decisionBody(QStringLiteral("   "), true));
        QVERIFY(!NativeHUDFeeds::decisionBody(QStringLiteral("\n\t"), true));
        // The body can be dereferenced because the id is not blank; it is trimmed to "c7" before
        // it is written.
        const QJsonObject sent = QJsonDocument::fromJson(*NativeHUDFeeds::decisionBody(" c7\n", false)).object();
        QCOMPARE(sent, (QJsonObject {{"id", "c7"}, {"confirm", false}}));
    }

    // The three endpoints over a real socket to the stand-in brain, with the bearer credential.
    void endpointsOnTheWire()
    {
        HUDBrainClient client;
        // A route is keyed by method and path, and its "json" member is the body sent back.
        brain.setRoute("GET /layout", QJsonObject {{"json", QJsonObject {{"bar", QJsonArray {440, 37}}}}});
        brain.setRoute("GET /cards",
            QJsonObject {
                {"json", QJsonObject {{"cards", QJsonArray {card("a", "A"), card("b", "B"), card("a", "A2")}}}}});
        // Status 500 together with ok true separates the two signals: the decision below counts as
        // settled, so the body alone decides.
        brain.setRoute("POST /cards/decision", QJsonObject {{"status", 500}, {"json", QJsonObject {{"ok", true}}}});

        // The fields are method, path, body, timeout and authorization. The path has no leading
        // slash here, yet arrives as "/layout".
        const auto layout = exchange(client, brain.port(), {"GET", "layout", std::nullopt, 60s, bearer()});
        QCOMPARE(NativeHUDFeeds::layoutSizes(layout), (Sizes {{"bar", {440, 37}}}));
        const auto cards = exchange(client, brain.port(), {"GET", "cards", std::nullopt, 3s, bearer()});
        // Decoding keeps all three listed cards; latest() then folds the two versions of "a" into
        // one, titled "A2".
        const QList<ActionCardSpec> shown = NativeHUDFeeds::latest(NativeHUDFeeds::decodeCards(cards));
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].title, QStringLiteral("A2"));
        const auto decided = exchange(
            client, brain.port(), {"POST", "cards/decision", NativeHUDFeeds::decisionBody("a", true), 6s, bearer()});
        QVERIFY(NativeHUDFeeds::decisionSettled(decided)); // the status is never looked at

        const QList<QJsonObject> requests = brain.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0]["path"].toString(), QStringLiteral("/layout"));
        QCOMPARE(requests[1]["path"].toString(), QStringLiteral("/cards"));
        QCOMPARE(requests[2]["method"].toString(), QStringLiteral("POST"));
        QCOMPARE(requests[2]["path"].toString(), QStringLiteral("/cards/decision"));
        QCOMPARE(requests[2]["headers"].toObject()["content-type"].toString(), QStringLiteral("application/json"));
        // Compared as parsed objects, so neither member order nor spacing in the sent text
        // matters.
        QCOMPARE(QJsonDocument::fromJson(requests[2]["body"].toString().toUtf8()).object(),
            (QJsonObject {{"id", "a"}, {"confirm", true}}));
        for (const QJsonObject& request : requests) {
            QCOMPARE(request["headers"].toObject()["authorization"].toString(), QStringLiteral("Bearer hud-token"));
            QVERIFY(request["authorized"].toBool());
        }
    }

    // Without a token no header goes out (the brain then refuses, which reads as an empty answer body); a
    // credential that could break out of its header line is never sent.
    void credentials()
    {
        HUDBrainClient client;
        brain.setRoute("GET /cards", QJsonObject {{"json", QJsonObject {{"cards", QJsonArray {card("a", "A")}}}}});
        const auto refused = exchange(client, brain.port(), {"GET", "cards", std::nullopt, 3s, {}});
        QVERIFY(NativeHUDFeeds::decodeCards(refused).isEmpty());
        // The answer is not used; what matters is which headers the brain recorded.
        exchange(client, brain.port(), {"GET", "cards", std::nullopt, 3s, "Bearer x\r\nX-Evil: 1"});
        const QList<QJsonObject> requests = brain.requests();
        // Both requests went out: an unsendable credential costs the request its authorization
        // header, not the request itself.
        QCOMPARE(requests.size(), 2);
        for (const QJsonObject& request : requests) {
            QVERIFY(!request["headers"].toObject().contains("authorization"));
            QVERIFY(!request["headers"].toObject().contains("x-evil"));
        }
        // A control character is enough to make a credential unsendable, even without a line
        // break.
        QVERIFY(!HUDBrainClient::isSendableAuthorization("Bearer \x01"));
        QVERIFY(HUDBrainClient::isSendableAuthorization("Bearer 0123abcd"));
    }

    // A brain that says nothing for 3 s gives no body: the card list comes out empty.
    void stalledCardsTimeOut()
    {
        ManualClock clock;
        HUDBrainClient client(clock);
        brain.setRoute("GET /cards", QJsonObject {{"json", QJsonObject {{"cards", QJsonArray {}}}}, {"delay", 30}});
        std::promise<std::optional<QByteArray>> answered;
        auto answer = answered.get_future();
        // Sent directly instead of through exchange(), which would block this thread before it
        // could advance the clock.
        client.send(brain.port(), {"GET", "cards", std::nullopt, 3s, bearer()},
            [&](std::optional<QByteArray> body) { answered.set_value(std::move(body)); });
        // Waits for the request to reach the brain first, so the clock moves while the answer is
        // really outstanding.
        QTRY_COMPARE(brain.requests().size(), 1);
        clock.advance(2900ms);
        // The 50 ms are real time, spent to see that no answer comes at 2.9 s on the manual clock.
        // The next 100 ms complete the 3 s timeout.
        QCOMPARE(answer.wait_for(50ms), std::future_status::timeout);
        clock.advance(100ms);
        QVERIFY(!answer.get());
        // The brain is shared by all tests, so the delayed route is replaced before leaving.
        brain.setRoute("GET /cards", QJsonObject {{"json", QJsonObject {{"cards", QJsonArray {}}}}});
    }

    void noListener()
    {
        HUDBrainClient client;
        // Port 1 is expected to have no listener, while 0 and 70000 are not usable port numbers at
        // all. Each must still call back with an empty answer, or exchange() would never return.
        QVERIFY(!exchange(client, 1, {"GET", "layout", std::nullopt, 60s, bearer()}));
        QVERIFY(!exchange(client, 0, {"GET", "layout", std::nullopt, 60s, bearer()}));
        QVERIFY(!exchange(client, 70000, {"GET", "layout", std::nullopt, 60s, bearer()}));
    }

    void dockPageIsServed()
    {
        HUDBrainClient client;
        // No test here sets a route for the dock page, so the brain serves it on its own.
        const auto page = exchange(client, brain.port(), {"GET", "dock", std::nullopt, 60s, bearer()});
        // QVERIFY returns from the test on failure, which keeps the dereference below from
        // touching an empty optional.
        QVERIFY(page);
        QVERIFY(page->contains("window.dock"));
    }
};

QTEST_MAIN(HUDFeedsTests)
#include "HUDFeedsTests.moc"
