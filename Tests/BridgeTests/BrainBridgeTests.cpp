// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikBridge/BridgeNetwork.h"
#include "ZorvikBridge/records/TurnOrigin.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>

#include <cmath>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The tests wait on the main thread: answers arrive through the client's own network thread, so nothing here
// needs the main event loop.
template<typename T> T result(QFuture<T> future)
{
    // Blocks the calling thread until the client's network thread has finished the future, then
    // takes its value. This works only for answers that don't depend on the caller's event loop;
    // tests that run a server on the main thread must use QTRY_VERIFY instead. The future has to
    // end with a value, also on failure, since a cancelled one has none to take.
    future.waitForFinished();
    return future.result();
}

// The body is a QJsonValue rather than an object so that a row can send a top-level array, which
// is valid JSON but not the envelope the client expects.
QJsonObject answer(int status, const QJsonValue& json)
{
    return {{"status", status}, {"json", json}};
}

// For bodies that are text but need not be JSON, such as an HTML error page or a document cut off
// halfway.
QJsonObject textAnswer(int status, const QString& text)
{
    return {{"status", status}, {"text", text}};
}

// The scenario is itself JSON and can't hold arbitrary bytes in a string, so the body travels as
// base64. Broken UTF-8 and audio have to go this way.
QJsonObject rawAnswer(int status, const QByteArray& bytes)
{
    return {{"status", status}, {"base64", QString::fromLatin1(bytes.toBase64())}};
}

// There is no status here because the connection goes away before an answer. The client must
// report this as a transport failure, or as the empty value of the endpoint.
QJsonObject dropped()
{
    return {{"drop", "before_answer"}};
}

// Takes the answer by value, so the caller's object stays as it was. JSON allows blanks around a
// document, so padding changes the size of an answer without changing what it means: a padded
// answer within the cap must still be read normally.
QJsonObject withPad(QJsonObject answer, qint64 blanks)
{
    answer.insert("pad", blanks);
    return answer;
}

// The bytes 0xff and 0xfe occur nowhere in valid UTF-8. The rest is a well-formed events envelope,
// so the encoding alone can be the reason for a rejection.
const QByteArray notUtf8 = QByteArray("{\"events\": [{\"type\": \"pl\xff\xfe\"}]}");
// One byte more than 8 MiB: 8388608 + 1 = 8388609. Used as padding it exceeds the cap by itself,
// whatever the size of the JSON it is added to.
const qint64 overTheCap = 8 * 1024 * 1024 + 1;

// The results go out through pointers, so their targets must outlive the coroutine. Nothing
// suspends between the two writes, so a main-thread caller that sees a value in healthy can rely
// on onMain being set as well.
QCoro::Task<> awaitHealth(BrainBridge& bridge, std::optional<bool>* healthy, bool* onMain)
{
    *healthy = co_await bridge.health();
    *onMain = QThread::currentThread() == qApp->thread();
}

} // namespace

class BrainBridgeTests : public QObject {
    Q_OBJECT

    StandInBrain brain;
    std::shared_ptr<BrainBridge> bridge;

    // Returns a value, so it can't use QCOMPARE, which leaves a failing function with a bare
    // return. Another count is only reported as a warning. With no request at all, value(0) gives
    // an empty object, and the caller's comparisons fail instead of reading past the end of the
    // list.
    QJsonObject onlyRequest()
    {
        const QList<QJsonObject> requests = brain.requests();
        if (requests.size() != 1)
            qWarning() << "expected one request, the stand-in saw" << requests.size();
        return requests.value(0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(brain.start());
        bridge = BrainBridge::make(QStringLiteral("127.0.0.1"), brain.port());
        QVERIFY(bridge);
        bridge->setListenerTrusted(true);
    }

    // Qt Test runs this before each test function and each data row. Tests set routes and auth
    // modes without undoing them and count requests from zero, so both have to be reset here.
    void init()
    {
        brain.setScenario({});
        brain.clearRequests();
    }

    // Framing: one slash, the bearer token, the method, and a Content-Type only with a body.
    void requestsAreFramedForTheBrain_data()
    {
        // The operation column is a key into the table of calls in the test below, so a new row
        // needs an entry there too. An empty contentType means that the header must be missing,
        // not that it is sent empty.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("rawQuery");

        QTest::newRow("state") << "state"
                               << "GET"
                               << "/state"
                               << ""
                               << "";
        QTest::newRow("agent-events") << "agentEvents"
                                      << "GET"
                                      << "/agent-events"
                                      << ""
                                      << "";
        QTest::newRow("reply-speech") << "replySpeechBegun"
                                      << "GET"
                                      << "/reply-speech"
                                      << ""
                                      << "";
        QTest::newRow("points") << "livePoints"
                                << "GET"
                                << "/points"
                                << ""
                                << "";
        QTest::newRow("command") << "command"
                                 << "POST"
                                 << "/command"
                                 << "application/json"
                                 << "";
        QTest::newRow("health") << "health"
                                << "GET"
                                << "/health"
                                << ""
                                << "";
        QTest::newRow("rpc") << "rpc"
                             << "POST"
                             << "/rpc"
                             << "application/json"
                             << "";
        QTest::newRow("speech") << "speech"
                                << "POST"
                                << "/speech"
                                << "application/json"
                                << "";
        QTest::newRow("transcribe") << "transcribe"
                                    << "POST"
                                    << "/transcribe"
                                    << "audio/wav"
                                    << "";
        QTest::newRow("realtime") << "realtime"
                                  << "POST"
                                  << "/realtime/session"
                                  << ""
                                  << "";
        // Same method and path as the row before; the query is all that tells a probe from a real
        // session request.
        QTest::newRow("realtime probe") << "realtimeProbe"
                                        << "POST"
                                        << "/realtime/session"
                                        << ""
                                        << "probe=1";
        QTest::newRow("hush") << "hush"
                              << "POST"
                              << "/hush"
                              << ""
                              << "";
        QTest::newRow("observe") << "observe"
                                 << "POST"
                                 << "/observe"
                                 << "application/json"
                                 << "";
        // JSON has no way to write NaN, so an idle time that isn't a number is left out. The
        // request still goes out, but without a body and therefore without a Content-Type.
        QTest::newRow("observe NaN") << "observeNaN"
                                     << "POST"
                                     << "/observe"
                                     << ""
                                     << "";
        QTest::newRow("nudges") << "nudges"
                                << "GET"
                                << "/nudges"
                                << ""
                                << "";
    }

    void requestsAreFramedForTheBrain()
    {
        QFETCH(QString, operation);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, contentType);
        QFETCH(QString, rawQuery);

        // Each entry waits for its call to finish, so the request has been recorded when the
        // checks begin. An operation without an entry would yield an empty std::function, and
        // calling that throws.
        const QHash<QString, std::function<void()>> calls {
            {"state", [&] { result(bridge->state()); }},
            {"agentEvents", [&] { result(bridge->agentEvents()); }},
            {"replySpeechBegun", [&] { result(bridge->replySpeechBegun()); }},
            {"livePoints", [&] { result(bridge->livePoints()); }},
            {"command",
                [&] {
                    result(bridge->command({"hi", true, TurnOrigin::user}));
                }},
            {"health", [&] { result(bridge->health()); }},
            {"rpc", [&] { result(bridge->rpc(R"({"method":"dock_toggle","args":[]})")); }},
            {"speech", [&] { result(bridge->speech("Hello there.")); }},
            {"transcribe", [&] { result(bridge->transcribe(QByteArray(44, 'w'))); }},
            {"realtime", [&] { result(bridge->realtimeSession(false)); }},
            {"realtimeProbe", [&] { result(bridge->realtimeSession(true)); }},
            {"hush", [&] { bridge->hush().waitForFinished(); }},
            {"observe", [&] { result(bridge->observe(12.5)); }},
            {"observeNaN", [&] { result(bridge->observe(std::nan(""))); }},
            {"nudges", [&] { result(bridge->nudges()); }},
        };
        calls.value(operation)();

        const QJsonObject request = onlyRequest();
        QCOMPARE(request["method"].toString(), method);
        QCOMPARE(request["path"].toString(), path);
        QCOMPARE(request["raw_query"].toString(), rawQuery);
        const QJsonObject headers = request["headers"].toObject();
        QCOMPARE(headers["authorization"].toString(), "Bearer " + BrainBridge::sessionToken());
        // A missing header and an empty one both read as an empty string in the next comparison,
        // so presence is checked on its own.
        QCOMPARE(headers.contains("content-type"), !contentType.isEmpty());
        QCOMPARE(headers["content-type"].toString(), contentType);
        QVERIFY(request["authorized"].toBool());
    }

    void bodiesAreSentAsTheBrainReadsThem()
    {
        // The quotes test JSON escaping and the envelope sign tests UTF-8, as it takes more than
        // one byte. The four calls run one after another, so the requests are recorded in this
        // order and can be picked by index below.
        result(bridge->command({QStringLiteral("open \"my\" mail ✉"), true, TurnOrigin::user}));
        result(bridge->observe(3));
        result(bridge->speech(QStringLiteral("Done.")));
        // 4 + 40 + 3 = 47 bytes, with zeros and with bytes that aren't valid UTF-8. This shows
        // that audio is neither cut at a zero nor passed through a text conversion, and it is why
        // the body is compared through base64 below.
        const QByteArray wav = QByteArray("RIFF") + QByteArray(40, '\0') + QByteArray("\x01\xff\x80", 3);
        result(bridge->transcribe(wav));

        const QList<QJsonObject> requests = brain.requests();
        QCOMPARE(requests.size(), 4);
        const QJsonObject turn = QJsonDocument::fromJson(requests[0]["body"].toString().toUtf8()).object();
        // keys() returns the names sorted, so the order in which the client writes them doesn't
        // matter. The list is exact: a missing or an additional field fails here.
        QCOMPARE(turn.keys(), (QStringList {"source", "text", "wantsSpeech"}));
        QCOMPARE(turn["text"].toString(), QStringLiteral("open \"my\" mail ✉"));
        QCOMPARE(turn["wantsSpeech"], QJsonValue(true));
        QCOMPARE(turn["source"].toString(), "user");
        // These two bodies are compared as text, so they also pin the compact form and the way a
        // whole number is written: the idle time 3 goes out as 3, without a fraction.
        QCOMPARE(requests[1]["body"].toString(), R"({"idleSeconds":3})");
        QCOMPARE(requests[2]["body"].toString(), R"({"text":"Done."})");
        QCOMPARE(QByteArray::fromBase64(requests[3]["body_base64"].toString().toLatin1()), wav);
    }

    void probeQueryIsExactlyOneItem()
    {
        result(bridge->realtimeSession(true));
        result(bridge->realtimeSession(false));
        const QList<QJsonObject> requests = brain.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0]["query"].toObject(), (QJsonObject {{"probe", QJsonArray {"1"}}}));
        QCOMPARE(requests[1]["query"].toObject(), QJsonObject {});
    }

    void anEmptyTokenSendsNoAuthorization()
    {
        brain.setAuth("any");
        auto anonymous = BrainBridge::make(QStringLiteral("127.0.0.1"), brain.port(), QString());
        anonymous->setListenerTrusted(true);
        QVERIFY(result(anonymous->health()));
        QVERIFY(!onlyRequest()["headers"].toObject().contains("authorization"));
    }

    // Until the listener is proven to be our brain only the health probe leaves, and without the token.
    void anUntrustedListenerHearsOnlyTheHealthProbe()
    {
        brain.setAuth("any");
        auto doubtful = BrainBridge::make(QStringLiteral("127.0.0.1"), brain.port());
        QVERIFY(result(doubtful->health()));
        // The refused calls still finish, each with the same value it gives when the brain can't
        // be reached: an empty list, false, nullopt or a transport error. Callers need no separate
        // case for a listener that isn't trusted yet.
        QCOMPARE(result(doubtful->probeState()), StateProbe::unreachable());
        QCOMPARE(result(doubtful->agentEvents()), QList<AgentEvent> {});
        QCOMPARE(result(doubtful->nudges()), QList<Nudge> {});
        QVERIFY(!result(doubtful->rpc("{}")));
        QCOMPARE(result(doubtful->realtimeSession(true)), std::nullopt);
        const CommandOutcome outcome = result(doubtful->command({"my secret question", true, TurnOrigin::user}));
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().kind, BrainError::Kind::transport);
        QCOMPARE(onlyRequest()["path"].toString(), "/health");
        QVERIFY(!onlyRequest()["headers"].toObject().contains("authorization"));

        // The record is emptied so that onlyRequest() finds the next probe and not the first one.
        // The same client then sends its token, which shows that trust can be granted to a client
        // already in use.
        brain.clearRequests();
        doubtful->setListenerTrusted(true);
        QVERIFY(result(doubtful->health()));
        QCOMPARE(onlyRequest()["headers"].toObject()["authorization"].toString(),
            QStringLiteral("Bearer ") + BrainBridge::sessionToken());
    }

    void unreadableRepliesSayWhy_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        // NaN is a number in some languages' JSON writers but not in JSON itself, so parsing
        // fails. The array in the next row parses well and fails one step later, because it isn't
        // an object; the two must be told apart in the description.
        QTest::newRow("NaN literal") << QByteArray("{\"reply\": NaN}") << "is not JSON";
        QTest::newRow("array") << QByteArray("[{\"reply\": \"hi\"}]") << "is not a JSON object";
    }

    void unreadableRepliesSayWhy()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        brain.setRoute("POST /command", rawAnswer(200, body));
        const CommandOutcome outcome = result(bridge->command({"hi", true, TurnOrigin::user}));
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().kind, BrainError::Kind::unreadable);
        // Only the start is compared, as the description may go on with details. It names the HTTP
        // status, so a 200 with a bad body can be told from a server error.
        QVERIFY2(outcome.error().description.startsWith("the brain's answer (HTTP 200) " + reason),
            qPrintable(outcome.error().description));
    }

    // A command rides the kept-alive connection while it is open. One the brain has closed is left for a new
    // connection; a command the brain drops unanswered fails and is not sent again (it may have been carried out).
    void aCommandRidesOnlyAnOpenConnection_data()
    {
        QTest::addColumn<QString>("brain"); // what the brain does with the connection after answering the probe
        QTest::addColumn<int>("connections");
        QTest::addColumn<bool>("answered");
        QTest::newRow("keeps it open") << "keeps" << 1 << true;
        QTest::newRow("closes it at once") << "closes" << 2 << true;
        QTest::newRow("closes it when the command comes") << "drops" << 1 << false;
    }

    void aCommandRidesOnlyAnOpenConnection()
    {
        QFETCH(QString, brain);
        QFETCH(int, connections);
        QFETCH(bool, answered);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Both counters are changed by handlers that run on the main thread, inside the QTRY loops
        // below, so they need no lock.
        int opened = 0;
        int commands = 0;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                ++opened;
                // Counts the answers given on this one connection. It is shared with the handler
                // and lives as long as the handler does, beyond this turn of the loop.
                auto answers = std::make_shared<int>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket, answers] {
                    const QByteArray request = socket->readAll();
                    if (request.startsWith("POST /command"))
                        ++commands;
                    // The health probe is the first request on the connection and gets its answer.
                    // The command is the second, finds the count at 1, and sees the connection
                    // closed without a reply.
                    if (*answers > 0 && brain == u"drops") {
                        socket->close();
                        return;
                    }
                    ++*answers;
                    const QByteArray body = request.startsWith("POST /command") ? "{\"reply\": \"done\"}" : "{}";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->flush();
                    // Right behind the answer, as a server does whose idle limit ends just then.
                    if (brain == u"closes")
                        socket->close();
                });
            }
        });
        auto client = BrainBridge::make(QStringLiteral("127.0.0.1"), server.serverPort());
        client->setListenerTrusted(true);
        QFuture<bool> healthy = client->health();
        // The server lives on this thread and needs its event loop, so the test must poll here.
        // Blocking with result() would keep the server from ever answering.
        QTRY_VERIFY(healthy.isFinished());
        QVERIFY(healthy.result());
        QFuture<CommandOutcome> turn = client->command({"hi", true, TurnOrigin::user});
        QTRY_VERIFY(turn.isFinished());
        const CommandOutcome outcome = turn.result();
        QCOMPARE(outcome.hasReply(), answered);
        if (answered)
            QCOMPARE(outcome.reply().reply, "done");
        else
            QCOMPARE(outcome.error().kind, BrainError::Kind::transport);
        // With "closes" the probe uses the first connection and the command a second, so 2 are
        // opened. With "drops" the command goes out on the first and fails there, so 1 is opened.
        // In each row the command arrives once: a second arrival would mean it was repeated and
        // might be carried out twice.
        QCOMPARE(opened, connections);
        QCOMPARE(commands, 1);
    }

    // What the system knows of a resting connection counts, also before the connection's own events are handled.
    void aRestingConnectionCarriesAnotherOnlyWhileOpenAndQuiet_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("carries");
        // The quiet row is the only one that may be reused. Bytes that arrive while no request is
        // outstanding can't belong to the next answer, so a talking peer rules a connection out
        // just as a closed one does.
        QTest::newRow("quiet") << "quiet" << true;
        QTest::newRow("closed") << "closes" << false;
        QTest::newRow("reset") << "resets" << false;
        QTest::newRow("talking out of turn") << "talks" << false;
    }

    void aRestingConnectionCarriesAnotherOnlyWhileOpenAndQuiet()
    {
        QFETCH(QString, peer);
        QFETCH(bool, carries);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // The blocking waits set up both ends without running the event loop. That matters further
        // down, where the client socket must not get the chance to notice what its peer did.
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(server.waitForNewConnection(5000));
        // The server is the parent of the accepted socket. The pointer is declared after the
        // server and so deletes the socket first, which takes it off the parent's list and avoids
        // a second delete.
        std::unique_ptr<QTcpSocket> far(server.nextPendingConnection());
        // Checked before the peer does anything, so that a false further down is known to come
        // from the peer's action.
        QVERIFY(BridgeNetwork::canCarryAnother(client));
        if (peer == u"closes") {
            far->close();
        } else if (peer == u"resets") {
            // Lingering switched on with a time of zero makes close() send a reset instead of the
            // usual orderly end. The client's system then holds an error rather than an end of
            // stream.
            const linger abrupt {1, 0};
            QCOMPARE(::setsockopt(int(far->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt), 0);
            far->close();
        } else if (peer == u"talks") {
            far->write("HTTP/1.1 200 OK\r\n");
            QVERIFY(far->waitForBytesWritten(5000));
        }
        // Waits for the system to have it, without letting the client socket hear of it.
        if (peer != u"quiet") {
            // POLLIN reports data and POLLRDHUP the peer's orderly close; poll reports errors and
            // hang-ups without being asked, which covers the reset. A return of 1 means that this
            // descriptor is ready, while 0 would mean that 5 seconds passed with nothing.
            pollfd arrival {int(client.socketDescriptor()), POLLIN | POLLRDHUP, 0};
            QCOMPARE(::poll(&arrival, 1, 5000), 1);
        }
        // The socket object still believes it is connected. So when canCarryAnother() says no, it
        // must have asked the system and not relied on the Qt state.
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(BridgeNetwork::canCarryAnother(client), carries);
    }

    void stateProbe_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<StateProbe>("expected");

        const BrainState fresh {.firstRun = false};
        QTest::newRow("200 state") << answer(200, QJsonObject {{"first_run", false}}) << StateProbe::answered(fresh);
        QTest::newRow("200 full state") << answer(200,
            QJsonObject {{"first_run", true}, {"assistant_name", "Ada"},
                {"quiet", true}}) << StateProbe::answered({.firstRun = true, .assistantName = "Ada", .quiet = true});
        // A 401 decides the matter before the body is looked at: even a readable state from a
        // brain that refuses the token isn't used.
        QTest::newRow("401 with a state")
            << answer(401, QJsonObject {{"first_run", false}}) << StateProbe::unauthorized();
        QTest::newRow("401 with HTML") << textAnswer(401, "<html>no</html>") << StateProbe::unauthorized();
        // A 403 isn't taken as a refused token; like other answers that give no usable state it
        // counts as unreachable. The 5xx rows are kept apart as faulted, with or without a
        // readable body.
        QTest::newRow("403") << answer(403, QJsonObject {{"first_run", false}}) << StateProbe::unreachable();
        QTest::newRow("500") << answer(500, QJsonObject {{"first_run", false}}) << StateProbe::faulted();
        QTest::newRow("503 HTML") << textAnswer(503, "<html>busy</html>") << StateProbe::faulted();
        // first_run is the field that makes an answer a state. The other fields may be missing, as
        // the first row shows, but without this one the object is rejected.
        QTest::newRow("200 without first_run")
            << answer(200, QJsonObject {{"assistant_name", "Ada"}}) << StateProbe::unreachable();
        QTest::newRow("200 not JSON") << textAnswer(200, "first_run: false") << StateProbe::unreachable();
        QTest::newRow("dropped") << dropped() << StateProbe::unreachable();
        QTest::newRow("over the cap") << withPad(answer(200, QJsonObject {{"first_run", false}}), overTheCap)
                                      << StateProbe::unreachable();
    }

    void stateProbe()
    {
        // The fetched local hides the answer() helper from here on, so scenarios are built in the
        // data function. The other tests that fetch a column of this name work the same way.
        QFETCH(QJsonObject, answer);
        QFETCH(StateProbe, expected);
        // One answer object serves both calls below. The second call checks that state() yields
        // just the state part of what probeState() finds, so the two can't drift apart.
        brain.setRoute("GET /state", answer);
        QCOMPARE(result(bridge->probeState()), expected);
        QCOMPARE(result(bridge->state()), expected.state);
    }

    void refusedTokenIsTheBrainsVerdictNotOurs()
    {
        brain.setAuth("refuse");
        QCOMPARE(result(bridge->probeState()), StateProbe::unauthorized());
        QVERIFY(result(bridge->health())); // any answer counts: the state probe is what catches a foreign brain
        const CommandOutcome outcome = result(bridge->command({"hi", true, TurnOrigin::user}));
        QVERIFY(!outcome);
        // The whole error is compared here, not just its kind, because a 401 has one fixed error
        // value. The description is pinned next.
        QCOMPARE(outcome.error(), BrainError::unauthorized());
        QCOMPARE(outcome.error().description, "the brain on the port refused our session token (401)");
    }

    void command_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<CommandOutcome>("expected");

        // Sets each field the 200 row sends, so a field that gets lost or mixed up in parsing
        // fails the comparison. The whole 10 and the fractional 20.5 check that coordinates are
        // read as numbers of either form.
        const BrainReply full {
            .reply = "Opening it.",
            .state = "acting",
            .actions = {{.kind = "click", .x = 10, .y = 20.5}},
            .points = {{.x = 0.5, .y = 0.25, .label = "Send"}},
            .spoken = true,
        };
        QTest::newRow("200 reply") << answer(200,
            QJsonObject {{"reply", "Opening it."}, {"state", "acting"},
                {"actions", QJsonArray {QJsonObject {{"kind", "click"}, {"x", 10}, {"y", 20.5}}}},
                {"points", QJsonArray {QJsonObject {{"x", 0.5}, {"y", 0.25}, {"label", "Send"}}}}, {"spoken", true}})
                                   << CommandOutcome(full);
        // For a command the body counts for more than the status: a readable reply object is used
        // even on a 500. The 401 in the next row is the exception and discards its body.
        QTest::newRow("500 with a reply object")
            << answer(500, QJsonObject {{"reply", "x"}}) << CommandOutcome(BrainReply {.reply = "x"});
        QTest::newRow("401") << answer(401, QJsonObject {{"reply", "x"}}) << CommandOutcome(BrainError::unauthorized());
        // No reply can be read from this body, so the status decides the kind: a 502 becomes a
        // server error, while the same trouble on a 200 becomes an unreadable answer.
        QTest::newRow("502 HTML") << textAnswer(502, "<html>Bad gateway</html>")
                                  << CommandOutcome(BrainError {BrainError::Kind::server, {}});
        QTest::newRow("NaN literal") << rawAnswer(200, "{\"reply\": NaN}")
                                     << CommandOutcome(BrainError {BrainError::Kind::unreadable, {}});
        QTest::newRow("array") << answer(200, QJsonArray {})
                               << CommandOutcome(BrainError {BrainError::Kind::unreadable, {}});
        // 0xc3 opens a two-byte character and needs a second byte from 0x80 to 0xbf. 0x28 is
        // outside that range, so the text isn't valid UTF-8 although its JSON structure is
        // complete.
        QTest::newRow("not UTF-8") << rawAnswer(200, "{\"reply\": \"\xc3\x28\"}")
                                   << CommandOutcome(BrainError {BrainError::Kind::unreadable, {}});
        QTest::newRow("dropped") << dropped() << CommandOutcome(BrainError {BrainError::Kind::transport, {}});
        // The headers arrive but the body breaks off. The client must report a transport failure
        // rather than try to parse the part it has.
        QTest::newRow("dropped mid-body") << QJsonObject {{"json", QJsonObject {{"reply", "a long reply"}}},
            {"drop", "mid_body"}} << CommandOutcome(BrainError {BrainError::Kind::transport, {}});
        QTest::newRow("over the cap") << withPad(answer(200, QJsonObject {{"reply", "x"}}), overTheCap)
                                      << CommandOutcome(BrainError {BrainError::Kind::tooLarge, {}});
        // Without an announced length the client can't refuse the answer from its headers and has
        // to count what it receives. The result must be the same as for an announced length.
        QJsonObject unannounced = withPad(answer(200, QJsonObject {{"reply", "x"}}), overTheCap);
        unannounced.insert("length", false);
        QTest::newRow("over the cap, length unannounced")
            << unannounced << CommandOutcome(BrainError {BrainError::Kind::tooLarge, {}});
        // Replaces the earlier padding in the same object; the row above already holds its own
        // copy. With 100 blanks the answer is small again, which shows that a missing length is no
        // error in itself.
        unannounced.insert("pad", 100);
        QTest::newRow("length unannounced") << unannounced << CommandOutcome(BrainReply {.reply = "x"});
        // The 15 makes room for the JSON itself. Written compactly, {"reply":"x"} is 13 bytes, so
        // the total is 8388609 - 15 + 13 = 8388607; with one blank after the colon it is 8388608,
        // exactly 8 MiB. Either size must still be accepted.
        QTest::newRow("at the cap") << withPad(answer(200, QJsonObject {{"reply", "x"}}), overTheCap - 15)
                                    << CommandOutcome(BrainReply {.reply = "x"});
    }

    void command()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(CommandOutcome, expected);
        brain.setRoute("POST /command", answer);
        const CommandOutcome outcome = result(bridge->command({"hi", true, TurnOrigin::user}));
        // Expected errors carry an empty description, so they are compared by kind, and the actual
        // description must merely have some text. Replies are compared whole.
        if (expected.hasReply()) {
            // The condition inside the message keeps error() from being asked of an outcome that
            // holds a reply, in case the message is built although the check passes. The other
            // branch guards reply() in the same way.
            QVERIFY2(outcome.hasReply(), qPrintable(outcome.hasReply() ? QString() : outcome.error().description));
            QCOMPARE(outcome.reply(), expected.reply());
        } else {
            QVERIFY2(!outcome.hasReply(), qPrintable(outcome.hasReply() ? outcome.reply().reply : QString()));
            QCOMPARE(outcome.error().kind, expected.error().kind);
            QVERIFY(!outcome.error().description.isEmpty());
        }
        QCOMPARE(brain.requests().size(), 1); // sent once, never retried
    }

    void envelopes_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<int>("count");

        const QJsonObject plan {{"type", "plan"}, {"steps", QJsonArray {QJsonObject {{"id", "a"}, {"title", "A"}}}}};
        // The empty object counts as an event: for this list an entry has to be an object, and its
        // fields may be missing. The status plays no part either, as the 404 rows show.
        QTest::newRow("events") << "GET /agent-events"
                                << answer(200, QJsonObject {{"events", QJsonArray {plan, QJsonObject {}}}}) << 2;
        QTest::newRow("events on 404") << "GET /agent-events"
                                       << answer(404, QJsonObject {{"events", QJsonArray {plan}}}) << 1;
        QTest::newRow("events empty on 404")
            << "GET /agent-events" << answer(404, QJsonObject {{"events", QJsonArray {}}}) << 0;
        QTest::newRow("events null") << "GET /agent-events" << answer(200, QJsonObject {{"events", QJsonValue::Null}})
                                     << 0;
        QTest::newRow("events missing") << "GET /agent-events" << answer(200, QJsonObject {}) << 0;
        QTest::newRow("events top-level array") << "GET /agent-events" << answer(200, QJsonArray {plan}) << 0;
        // One entry that isn't an object empties the whole list, including the good plan before
        // it. The client gives either all entries or none, and points follow the same rule.
        QTest::newRow("events with a non-object")
            << "GET /agent-events" << answer(200, QJsonObject {{"events", QJsonArray {plan, 7}}}) << 0;
        QTest::newRow("events not UTF-8") << "GET /agent-events" << rawAnswer(200, notUtf8) << 0;
        QTest::newRow("events over the cap")
            << "GET /agent-events" << withPad(answer(200, QJsonObject {{"events", QJsonArray {plan}}}), overTheCap)
            << 0;
        QTest::newRow("events dropped") << "GET /agent-events" << dropped() << 0;
        // An x that isn't a number doesn't cost the point its place in the list. Only an entry
        // that is no object at all, as in the next row, makes the list fail.
        QTest::newRow("points") << "GET /points"
                                << answer(200, QJsonObject {{"points", QJsonArray {QJsonObject {{"x", "bad"}}}}}) << 1;
        QTest::newRow("points with a number")
            << "GET /points" << answer(200, QJsonObject {{"points", QJsonArray {QJsonObject {}, 7}}}) << 0;
        QTest::newRow("points malformed JSON") << "GET /points" << textAnswer(200, "{\"points\": [") << 0;
        const QJsonObject nudge {{"text", "Stretch?"}, {"state", "speaking"}};
        QTest::newRow("nudges") << "GET /nudges" << answer(200, QJsonObject {{"nudges", QJsonArray {nudge, nudge}}})
                                << 2;
        // Nudges are stricter than events and points: an entry without a state is invalid, and it
        // takes the complete nudge before it down as well, so the count is 0 and not 1.
        QTest::newRow("nudges, one without state")
            << "GET /nudges" << answer(200, QJsonObject {{"nudges", QJsonArray {nudge, QJsonObject {{"text", "x"}}}}})
            << 0;
        QTest::newRow("nudges as an object") << "GET /nudges" << answer(200, QJsonObject {{"nudges", nudge}}) << 0;
    }

    void envelopes()
    {
        QFETCH(QString, route);
        QFETCH(QJsonObject, answer);
        QFETCH(int, count);
        brain.setRoute(route, answer);
        // The last branch takes whatever route is left, which is the nudges. A row for another
        // list needs its own branch, or it would be checked against the wrong call.
        if (route == "GET /agent-events")
            QCOMPARE(result(bridge->agentEvents()).size(), count);
        else if (route == "GET /points")
            QCOMPARE(result(bridge->livePoints()).size(), count);
        else
            QCOMPARE(result(bridge->nudges()).size(), count);
    }

    void listsKeepTheBrainsOrder()
    {
        // The two events differ in type and the second carries ok, so both a swapped order and a
        // field attached to the wrong event would show.
        brain.setRoute("GET /agent-events",
            answer(200,
                QJsonObject {{"events",
                    QJsonArray {QJsonObject {{"type", "plan"}}, QJsonObject {{"type", "done"}, {"ok", true}}}}}));
        const QList<AgentEvent> events = result(bridge->agentEvents());
        QCOMPARE(events.size(), 2);
        QCOMPARE(events[0].type, "plan");
        QCOMPARE(events[1].type, "done");
        QCOMPARE(events[1].ok, std::optional<bool>(true));
    }

    void flags_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("expected");

        QTest::newRow("begun") << "GET /reply-speech" << answer(200, QJsonObject {{"begun", true}}) << true;
        QTest::newRow("begun on 500") << "GET /reply-speech" << answer(500, QJsonObject {{"begun", true}}) << true;
        // begun has to be a real JSON boolean, so 1 doesn't count. spoke is more lenient: true and
        // 1 both count, while 2 and "yes" don't. Keep the two readings apart when sharing code
        // between them.
        QTest::newRow("begun 1") << "GET /reply-speech" << answer(200, QJsonObject {{"begun", 1}}) << false;
        QTest::newRow("begun dropped") << "GET /reply-speech" << dropped() << false;
        QTest::newRow("spoke") << "POST /observe" << answer(200, QJsonObject {{"spoke", true}}) << true;
        QTest::newRow("spoke 1") << "POST /observe" << answer(200, QJsonObject {{"spoke", 1}}) << true;
        QTest::newRow("spoke 0") << "POST /observe" << answer(200, QJsonObject {{"spoke", 0}}) << false;
        QTest::newRow("spoke 2") << "POST /observe" << answer(200, QJsonObject {{"spoke", 2}}) << false;
        QTest::newRow("spoke yes") << "POST /observe" << answer(200, QJsonObject {{"spoke", "yes"}}) << false;
        QTest::newRow("spoke in an array")
            << "POST /observe" << answer(200, QJsonArray {QJsonObject {{"spoke", true}}}) << false;
        QTest::newRow("health 200") << "GET /health" << answer(200, QJsonObject {}) << true;
        // Health asks whether a working server answers, not whether it accepts the token, so 401,
        // 404 and a redirect count as healthy. A dropped connection and the 5xx answers don't.
        QTest::newRow("health 401") << "GET /health" << answer(401, QJsonObject {}) << true;
        // A server error is no health: a brain failing every request is not ready.
        QTest::newRow("health 500") << "GET /health" << textAnswer(500, "oops") << false;
        QTest::newRow("health 503") << "GET /health" << answer(503, QJsonObject {{"ok", true}}) << false;
        QTest::newRow("health 404") << "GET /health" << textAnswer(404, "no") << true;
        QTest::newRow("health redirect") << "GET /health"
                                         << QJsonObject {{"status", 302},
                                                {"headers", QJsonObject {{"Location", "http://127.0.0.1:1/elsewhere"}}}}
                                         << true;
        QTest::newRow("health dropped") << "GET /health" << dropped() << false;
        // rpc() reports that the brain answered, not that the method succeeded. A 500 is therefore
        // true, and of these two rows only the lost connection is false.
        QTest::newRow("rpc 500") << "POST /rpc" << textAnswer(500, "oops") << true;
        QTest::newRow("rpc dropped") << "POST /rpc" << dropped() << false;
    }

    void flags()
    {
        QFETCH(QString, route);
        QFETCH(QJsonObject, answer);
        QFETCH(bool, expected);
        brain.setRoute(route, answer);
        bool actual = false;
        if (route == "GET /reply-speech")
            actual = result(bridge->replySpeechBegun());
        else if (route == "POST /observe")
            actual = result(bridge->observe(42));
        else if (route == "GET /health")
            actual = result(bridge->health());
        else
            actual = result(bridge->rpc("{}"));
        QCOMPARE(actual, expected);
        QCOMPARE(brain.requests().size(), 1); // a redirect is not followed: the token goes nowhere else
    }

    void rpcString_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<std::optional<QString>>("expected");

        // Takes any JSON value for both fields, so rows can pass a flag or a result of the wrong
        // type. Its parameter hides the result() helper inside the lambda.
        const auto ok = [](const QJsonValue& flag, const QJsonValue& result) {
            return answer(200, QJsonObject {{"ok", flag}, {"result", result}});
        };
        QTest::newRow("text") << ok(true, QJsonObject {{"text", "a"}}) << std::optional<QString>("a");
        // ok is read as leniently as spoke is: the number 1 stands for true. A missing ok counts
        // as a failure, even when the text is there.
        QTest::newRow("ok 1") << ok(1, QJsonObject {{"text", "a"}}) << std::optional<QString>("a");
        QTest::newRow("on 500") << answer(500, QJsonObject {{"ok", true}, {"result", QJsonObject {{"text", "a"}}}})
                                << std::optional<QString>("a");
        // An empty text is turned into nullopt, so callers can't tell it from a failed call.
        // transcribe() differs here and keeps an empty text as a value.
        QTest::newRow("empty text") << ok(true, QJsonObject {{"text", ""}}) << std::optional<QString>();
        QTest::newRow("ok false") << ok(false, QJsonObject {{"text", "a"}}) << std::optional<QString>();
        QTest::newRow("ok missing") << answer(200, QJsonObject {{"result", QJsonObject {{"text", "a"}}}})
                                    << std::optional<QString>();
        QTest::newRow("result a string") << ok(true, "a") << std::optional<QString>();
        QTest::newRow("text a number") << ok(true, QJsonObject {{"text", 5}}) << std::optional<QString>();
        QTest::newRow("dropped") << dropped() << std::optional<QString>();
    }

    void rpcString()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(std::optional<QString>, expected);
        brain.setRoute("POST /rpc", answer);
        QCOMPARE(result(bridge->rpcString(R"({"method":"realtime_recall","args":["q"]})", "text", 4s)), expected);
    }

    void speechAndTranscription()
    {
        // The length is given because the data has a zero as its fifth byte; without it the array
        // would end after the 4 bytes of RIFF. A client that treated audio as text would be caught
        // by that zero or by 0xff.
        const QByteArray audio("RIFF\x00\x01\x02\xff", 8);
        // An array of answers is used up one per request, so the calls below must stay in this
        // order: "a" gets the audio, "b" the empty 200, "c" the 201, "d" the answer over the cap
        // and "e" the dropped connection.
        brain.setRoute("POST /speech",
            QJsonArray {rawAnswer(200, audio), rawAnswer(200, {}), rawAnswer(201, audio),
                withPad(rawAnswer(200, audio), overTheCap), dropped()});
        QCOMPARE(result(bridge->speech("a")), std::optional<QByteArray>(audio));
        QCOMPARE(result(bridge->speech("b")), std::nullopt); // 200 with nothing in it
        QCOMPARE(result(bridge->speech("c")), std::nullopt); // only 200 carries audio
        QCOMPARE(result(bridge->speech("d")), std::nullopt);
        QCOMPARE(result(bridge->speech("e")), std::nullopt);

        // Again one answer per call. Here the status does matter: the fourth answer has a text but
        // comes with a 500, so it gives nothing, unlike rpcString(), which accepts the same case.
        brain.setRoute("POST /transcribe",
            QJsonArray {answer(200, QJsonObject {{"text", "hello"}}), answer(200, QJsonObject {{"text", ""}}),
                answer(200, QJsonObject {{"text", QJsonValue::Null}}), answer(500, QJsonObject {{"text", "x"}}),
                rawAnswer(200, "{\"text\": \"\xff\"}"), dropped()});
        QCOMPARE(result(bridge->transcribe("wav")), std::optional<QString>("hello"));
        // Silence in a recording is a valid result, so an empty text comes back as an empty
        // string. The null in the next answer isn't a text and gives nullopt.
        QCOMPARE(result(bridge->transcribe("wav")), std::optional<QString>(""));
        QCOMPARE(result(bridge->transcribe("wav")), std::nullopt);
        QCOMPARE(result(bridge->transcribe("wav")), std::nullopt);
        QCOMPARE(result(bridge->transcribe("wav")), std::nullopt);
        QCOMPARE(result(bridge->transcribe("wav")), std::nullopt);
    }

    void realtimeTickets()
    {
        brain.setRoute("POST /realtime/session",
            QJsonArray {answer(200, QJsonObject {{"available", true}, {"token", "ek_1"}, {"context", "ctx"}}),
                answer(503, QJsonObject {{"why", "No key."}}), answer(200, QJsonArray {}), dropped()});
        const std::optional<RealtimeTicket> open = result(bridge->realtimeSession(false));
        QVERIFY(open);
        QVERIFY(open->available);
        QCOMPARE(open->token, std::optional<QString>("ek_1"));
        // The answer named no url, model or voice, so these three values are the client's own
        // defaults. Changing a default means changing it here as well.
        QCOMPARE(open->url, "wss://api.openai.com/v1/realtime");
        QCOMPARE(open->model, "gpt-realtime");
        QCOMPARE(open->voice, "marin");
        QCOMPARE(open->context, std::optional<QString>("ctx"));
        // A refusal is still a ticket: the 503 body is read, the absent available field counts as
        // false, and the reason is kept for the caller. Only an answer that is no object, or no
        // answer at all, gives nullopt.
        const std::optional<RealtimeTicket> refused = result(bridge->realtimeSession(true));
        QVERIFY(refused);
        QVERIFY(!refused->available);
        QCOMPARE(refused->why, std::optional<QString>("No key."));
        QCOMPARE(result(bridge->realtimeSession(true)), std::nullopt);
        QCOMPARE(result(bridge->realtimeSession(true)), std::nullopt);
    }

    void hushIgnoresTheAnswer()
    {
        brain.setRoute("POST /hush", QJsonArray {textAnswer(500, "no"), dropped()});
        QFuture<void> first = bridge->hush();
        first.waitForFinished();
        QFuture<void> second = bridge->hush();
        second.waitForFinished();
        // A caller has nothing to act on when hushing fails, so a 500 and a lost connection must
        // both end as a normally finished future. A cancelled one would look like a failure to
        // code that awaits it.
        QVERIFY(first.isFinished() && !first.isCanceled());
        QVERIFY(second.isFinished() && !second.isCanceled());
        QCOMPARE(brain.requests().size(), 2);
    }

    // The timeout bounds silence, not the whole answer: a slow trickle outlives it, a silent brain does not.
    void idleTimeoutIsNotATotalTimeout()
    {
        const QJsonObject body {{"ok", true}, {"result", QJsonObject {{"text", "slow"}}}};
        // The first answer comes in pieces of 8 bytes, 0.1 s apart, so each pause is well inside
        // the 500 ms limit. The second sends nothing for 1.5 s and must run into it.
        brain.setRoute("POST /rpc",
            QJsonArray {QJsonObject {{"json", body}, {"trickle", QJsonObject {{"chunk", 8}, {"interval", 0.1}}}},
                QJsonObject {{"json", body}, {"delay", 1.5}}});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(result(bridge->rpcString("{}", "text", 500ms)), std::optional<QString>("slow"));
        // Guards the test itself: if the trickle took less than 500 ms, its success would also fit
        // a limit on the whole answer and prove nothing.
        QVERIFY2(clock.elapsed() > 500, "the trickle should take longer than the idle timeout");
        clock.restart();
        QCOMPARE(result(bridge->rpcString("{}", "text", 500ms)), std::nullopt);
        // The answer would come after 1500 ms, so failing before 1400 ms shows that the timeout
        // ended the call and not the late answer.
        QVERIFY(clock.elapsed() < 1400);
    }

    // Each endpoint waits its own time for a silent brain: measured on a manual clock, to the millisecond.
    void eachEndpointWaitsItsOwnTime_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<int>("timeoutMs");

        QTest::newRow("state") << "GET /state" << 5000;
        QTest::newRow("agent events") << "GET /agent-events" << 3000;
        QTest::newRow("reply speech") << "GET /reply-speech" << 2000;
        QTest::newRow("points") << "GET /points" << 2000;
        QTest::newRow("command") << "POST /command" << 300000;
        QTest::newRow("health") << "GET /health" << 2000;
        QTest::newRow("rpc") << "POST /rpc" << 20000;
        // The third word only keeps this key apart from the plain rpc row; the test strips it
        // before setting the route. The 4000 ms are the 4s passed in the call, where rpc() waits
        // 20000 ms.
        QTest::newRow("rpc string") << "POST /rpc string" << 4000;
        QTest::newRow("speech") << "POST /speech" << 10000;
        QTest::newRow("transcribe") << "POST /transcribe" << 15000;
        QTest::newRow("realtime") << "POST /realtime/session" << 10000;
        QTest::newRow("hush") << "POST /hush" << 1500;
        QTest::newRow("observe") << "POST /observe" << 30000;
        QTest::newRow("nudges") << "GET /nudges" << 3000;
    }

    void eachEndpointWaitsItsOwnTime()
    {
        QFETCH(QString, route);
        QFETCH(int, timeoutMs);
        // Declared before the client, so it outlives the client that reads it. The client's
        // timeouts follow this clock and move only when the test advances it.
        ManualClock clock;
        auto timed = BrainBridge::make(QStringLiteral("127.0.0.1"), brain.port(), BrainBridge::sessionToken(), clock);
        timed->setListenerTrusted(true);
        // Keeps the first two words: "POST /rpc string" becomes "POST /rpc", and "GET /state"
        // stays as it is.
        const QString path = route.section(' ', 0, 1);
        brain.setRoute(path, QJsonObject {{"json", QJsonObject {{"ok", true}}}, {"delay", 30}});

        // The calls return futures of different types. Converting each to QFuture<void> drops the
        // value and lets one table hold them all, as only the moment of finishing matters here.
        const QHash<QString, std::function<QFuture<void>()>> calls {
            {"GET /state", [&] { return QFuture<void>(timed->probeState()); }},
            {"GET /agent-events", [&] { return QFuture<void>(timed->agentEvents()); }},
            {"GET /reply-speech", [&] { return QFuture<void>(timed->replySpeechBegun()); }},
            {"GET /points", [&] { return QFuture<void>(timed->livePoints()); }},
            {"POST /command",
                [&] {
                    return QFuture<void>(timed->command({"hi", true, TurnOrigin::user}));
                }},
            {"GET /health", [&] { return QFuture<void>(timed->health()); }},
            {"POST /rpc", [&] { return QFuture<void>(timed->rpc("{}")); }},
            {"POST /rpc string", [&] { return QFuture<void>(timed->rpcString("{}", "text", 4s)); }},
            {"POST /speech", [&] { return QFuture<void>(timed->speech("a")); }},
            {"POST /transcribe", [&] { return QFuture<void>(timed->transcribe("w")); }},
            {"POST /realtime/session", [&] { return QFuture<void>(timed->realtimeSession(true)); }},
            {"POST /hush", [&] { return timed->hush(); }},
            {"POST /observe", [&] { return QFuture<void>(timed->observe(1)); }},
            {"GET /nudges", [&] { return QFuture<void>(timed->nudges()); }},
        };
        QFuture<void> call = calls.value(route)();
        // The clock may move only after the request has reached the brain. Advanced earlier, the
        // time could pass before the client started to measure the silence.
        QTRY_COMPARE(brain.requests().size(), 1);

        // For the state row this is 4999 ms, when the call must still be pending; the last
        // millisecond below brings it to 5000, when it must end. Together the two checks pin the
        // limit from both sides.
        clock.advance(std::chrono::milliseconds(timeoutMs - 1));
        // A round trip through the network thread: the timeout check posted by the clock has run by then.
        brain.setRoute("GET /health", QJsonObject {});
        // In the health row this changes the route under test, but the first probe has already
        // been received and keeps its slow answer. The new probe starts at the advanced time, so
        // the clock hasn't used up any of its own limit.
        QVERIFY(result(timed->health()));
        QVERIFY(!call.isFinished());

        clock.advance(1ms);
        // The network thread ends the call after the clock has moved, so the test polls for it
        // instead of checking once.
        QTRY_VERIFY(call.isFinished());
    }

    void aSilentCommandFailsWithATransportError()
    {
        ManualClock clock;
        auto timed = BrainBridge::make(QStringLiteral("127.0.0.1"), brain.port(), BrainBridge::sessionToken(), clock);
        timed->setListenerTrusted(true);
        brain.setRoute("POST /command", QJsonObject {{"json", QJsonObject {{"reply", "late"}}}, {"delay", 30}});
        QFuture<CommandOutcome> turn = timed->command({"hi", true, TurnOrigin::user});
        QTRY_COMPARE(brain.requests().size(), 1);
        // The full 300000 ms a command may wait, in one step. The error text gives the same limit
        // in seconds.
        clock.advance(300s);
        const CommandOutcome outcome = result(turn);
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().kind, BrainError::Kind::transport);
        QCOMPARE(outcome.error().description, "the brain sent nothing for 300 s");
    }

    // Polls ride one kept-alive connection; one left resting too long is not trusted again.
    void freshConnectionsAreReused()
    {
        ManualClock clock;
        auto client = BrainBridge::make(QStringLiteral("127.0.0.1"), brain.port(), BrainBridge::sessionToken(), clock);
        client->setListenerTrusted(true);
        QVERIFY(result(client->health()));
        QVERIFY(result(client->state()));
        // After 1999 ms of rest the connection is used again; after a further 2 s it isn't. The
        // limit lies at 2 seconds, and a rest of exactly that length is already too long.
        clock.advance(1999ms);
        QCOMPARE(result(client->agentEvents()).size(), 0);
        clock.advance(2s);
        QVERIFY(result(client->health()));
        const QList<QJsonObject> requests = brain.requests();
        QCOMPARE(requests.size(), 4);
        // A connection keeps its client port for life, so equal ports mean the same connection and
        // a different port means a new one.
        QCOMPARE(requests[1]["client_port"], requests[0]["client_port"]);
        QCOMPARE(requests[2]["client_port"], requests[0]["client_port"]);
        QVERIFY(requests[3]["client_port"] != requests[0]["client_port"]);
    }

    void requestsOverlap()
    {
        // The command holds its connection for a second. The two polls must finish in the
        // meantime, which they couldn't if requests on one client waited for each other.
        brain.setRoute("POST /command", QJsonObject {{"json", QJsonObject {{"reply", "late"}}}, {"delay", 1.0}});
        QFuture<CommandOutcome> turn = bridge->command({"slow", true, TurnOrigin::user});
        QCOMPARE(result(bridge->agentEvents()).size(), 0);
        QVERIFY(result(bridge->health()));
        // Shows that the polls really overlapped with the command. Had it finished already, their
        // answers would say nothing about waiting.
        QVERIFY(!turn.isFinished());
        QCOMPARE(result(turn).reply().reply, "late");
    }

    void awaitsOnTheMainThreadAndWaitsElsewhere()
    {
        std::optional<bool> healthy;
        bool onMain = false;
        // The coroutine runs at once up to its co_await and goes on by itself, though the returned
        // task is dropped. It resumes through the main event loop, so the test has to poll with
        // QTRY_VERIFY; a blocking wait would hold it up for good.
        awaitHealth(*bridge, &healthy, &onMain);
        QTRY_VERIFY(healthy.has_value());
        QVERIFY(*healthy);
        QVERIFY(onMain);

        // Qt Test's checks belong on the test's own thread, so the callers just count their
        // successes. Four threads do so at once, hence the atomic.
        std::atomic<int> answered {0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([this, &answered] {
                if (result(bridge->health()) && result(bridge->state()))
                    ++answered;
            });
        // All threads must end before the count is read, and before the counter they refer to goes
        // out of scope.
        for (std::thread& caller : callers)
            caller.join();
        QCOMPARE(answered.load(), 4);
    }

    void noListenerGivesEveryFailureValueQuickly()
    {
        // Listening for a moment gets a free port from the system. After close() nothing listens
        // there, so connections are refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closed = probe.serverPort();
        probe.close();
        auto lonely = BrainBridge::make(QStringLiteral("127.0.0.1"), closed);
        lonely->setListenerTrusted(true);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!result(lonely->health()));
        QCOMPARE(result(lonely->probeState()), StateProbe::unreachable());
        QCOMPARE(result(lonely->agentEvents()), QList<AgentEvent> {});
        QCOMPARE(result(lonely->realtimeSession(true)), std::nullopt);
        lonely->hush().waitForFinished();
        const CommandOutcome outcome = result(lonely->command({"hi", true, TurnOrigin::user}));
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().kind, BrainError::Kind::transport);
        // Six calls share this limit, which equals the shortest timeout of a single endpoint. A
        // refused connection must therefore fail each call right away, without waiting for silence
        // to run out.
        QVERIFY(clock.elapsed() < 1500);
    }

    void destroyingTheClientEndsWhatIsUnderWay()
    {
        brain.setRoute("POST /command", QJsonObject {{"json", QJsonObject {{"reply", "never"}}}, {"delay", 5.0}});
        auto doomed = BrainBridge::make(QStringLiteral("127.0.0.1"), brain.port());
        doomed->setListenerTrusted(true);
        QFuture<CommandOutcome> turn = doomed->command({"hi", true, TurnOrigin::user});
        // Waits until the request is at the brain, so that the client is destroyed with a call
        // truly under way and not merely queued.
        QTRY_COMPARE(brain.requests().size(), 1);
        QElapsedTimer clock;
        clock.start();
        // Drops the test's only reference to the client. The pending future must still be given a
        // transport error, as result() below would otherwise wait without end or find no value.
        doomed.reset();
        const CommandOutcome outcome = result(turn);
        QVERIFY(!outcome);
        QCOMPARE(outcome.error().kind, BrainError::Kind::transport);
        // Less than the 5 s the answer is held back, so the call was ended by the destruction and
        // not by a late reply.
        QVERIFY(clock.elapsed() < 2000);
    }

    // Clients share their network thread: one going ends only its own requests.
    void destroyingOneClientLeavesTheOthersAtWork()
    {
        QJsonObject slowHealth = answer(200, QJsonObject {{"ok", true}});
        slowHealth.insert("delay", 0.5);
        brain.setRoute("GET /health", slowHealth);
        auto doomed = BrainBridge::make(QStringLiteral("127.0.0.1"), brain.port());
        doomed->setListenerTrusted(true);
        QFuture<bool> doomedHealth = doomed->health();
        QFuture<bool> survivorHealth = bridge->health();
        // Both probes must be pending at the brain before one client goes; otherwise the survivor
        // might start afterwards and the test would miss any harm to requests already running.
        QTRY_COMPARE(brain.requests().size(), 2);
        doomed.reset();
        QVERIFY(!result(doomedHealth));
        QVERIFY(result(survivorHealth));
        // A request made after the destruction shows that the shared network thread still takes on
        // work, beyond finishing what it had.
        QVERIFY(result(bridge->state()));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("host");
        // A signed int, so that 65536 and -1 reach make() as they are. In a 16-bit port they would
        // have wrapped to 0 and 65535 beforehand.
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("baseURL"); // empty: no client

        QTest::newRow("loopback") << "127.0.0.1" << 8765 << "http://127.0.0.1:8765";
        // The address is rewritten: whatever valid loopback name is given here, the client talks
        // to 127.0.0.1.
        QTest::newRow("another host") << "localhost" << 9000 << "http://127.0.0.1:9000";
        QTest::newRow("lowest port") << "127.0.0.1" << 1 << "http://127.0.0.1:1";
        QTest::newRow("highest port") << "127.0.0.1" << 65535 << "http://127.0.0.1:65535";
        QTest::newRow("port 0") << "127.0.0.1" << 0 << "";
        QTest::newRow("port too high") << "127.0.0.1" << 65536 << "";
        QTest::newRow("negative port") << "127.0.0.1" << -1 << "";
        QTest::newRow("no host") << "" << 8765 << "";
        QTest::newRow("host with a path") << "127.0.0.1/admin" << 8765 << "";
        QTest::newRow("host with a blank") << "my host" << 8765 << "";
    }

    void addresses()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, baseURL);
        const auto client = BrainBridge::make(host, port);
        // An invalid host or port gives a null pointer instead of a client that fails later, so
        // callers have to check what make() returns.
        QCOMPARE(client != nullptr, !baseURL.isEmpty());
        if (client)
            QCOMPARE(client->baseURL(), QUrl(baseURL));
    }

    void portFromTheEnvironment_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("logged");

        // An unset variable and an empty one both mean the default of 8765 and are passed over
        // silently. Only a value that is present but unusable is worth a log line.
        QTest::newRow("unset") << std::optional<QString>() << 8765 << false;
        QTest::newRow("empty") << std::optional<QString>("") << 8765 << false;
        QTest::newRow("9000") << std::optional<QString>("9000") << 9000 << false;
        // Blanks and line ends around the number are tolerated. Anything else must be a whole
        // number as a complete text: "80x" isn't read as 80 but falls back to 8765.
        QTest::newRow("blanks around") << std::optional<QString>(" 9001\n") << 9001 << false;
        QTest::newRow("65535") << std::optional<QString>("65535") << 65535 << false;
        QTest::newRow("0") << std::optional<QString>("0") << 8765 << true;
        QTest::newRow("65536") << std::optional<QString>("65536") << 8765 << true;
        QTest::newRow("negative") << std::optional<QString>("-80") << 8765 << true;
        QTest::newRow("words") << std::optional<QString>("eighty") << 8765 << true;
        QTest::newRow("trailing junk") << std::optional<QString>("80x") << 8765 << true;
        QTest::newRow("fraction") << std::optional<QString>("80.5") << 8765 << true;
    }

    void portFromTheEnvironment()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(int, port);
        QFETCH(bool, logged);
        // Has to exist before portFrom() runs, or the line would be missed.
        Log::Capture log;
        // Converted to int because QCOMPARE wants both sides to have the same type.
        QCOMPARE(int(BrainBridge::portFrom(value)), port);
        QCOMPARE(log.linesStartingWith("[ZorvikBridge] HALVO_BRIDGE_PORT").size(), logged ? 1 : 0);
    }
};

// Starts the tests with a QCoreApplication and no GUI. The application object is needed for the
// event loop behind the QTRY macros and for the main-thread check in awaitHealth().
QTEST_GUILESS_MAIN(BrainBridgeTests)
#include "BrainBridgeTests.moc"
