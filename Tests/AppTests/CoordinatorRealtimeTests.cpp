// SPDX-License-Identifier: Apache-2.0

#include "Support/App/CoordinatorRig.h"
#include "Support/Audio/FakeRealtimeServer.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikAudio/shortcuts/ModifierFlags.h"
#include "ZorvikKit/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using Rig = CoordinatorRig;
// Registers the type with Qt's meta-type system, through which addColumn() and QFETCH pass their
// values. It must stand outside any namespace and before the first use in a data table.
Q_DECLARE_METATYPE(CoordinatorRig::Environment)
using namespace std::chrono_literals;

namespace {

// Both modifiers go down in one call, flagsChanged(holdKeys), and flagsChanged(0) lets them go.
// The captions call this pair Ctrl+Alt.
constexpr quint64 holdKeys = ModifierFlags::control | ModifierFlags::option;
const QString chatMode = QStringLiteral("Chat mode — hold Ctrl+Alt to keep talking.");

QJsonObject ticket(const QString& url)
{
    return {{"available", true}, {"token", "ek_test"}, {"url", url}, {"model", "gpt-realtime"}, {"voice", "marin"}};
}

QJsonObject routes(const QJsonObject& routes)
{
    return {{"routes", routes}};
}

// The service calling one of the session's tools with one argument.
QJsonObject toolCall(const QString& tool, const QString& callId, const QString& key, const QString& value)
{
    // The arguments travel as JSON text inside the event, not as a nested object: key "query" and
    // value "drinks" become the string {"query":"drinks"}.
    const QString arguments
        = QString::fromUtf8(QJsonDocument(QJsonObject {{key, value}}).toJson(QJsonDocument::Compact));
    return {{"type", "response.output_item.done"},
        {"item",
            QJsonObject {{"type", "function_call"}, {"name", tool}, {"call_id", callId}, {"arguments", arguments}}}};
}

QJsonObject body(const QJsonObject& request)
{
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

// Different remote procedures share one path, so calls are told apart by the method in their body.
// A body that can't be parsed has an empty method and is left out.
QList<QJsonObject> rpcCalls(const Rig& rig, const QString& method)
{
    QList<QJsonObject> calls;
    for (const QJsonObject& request : rig.requestsFor("POST", "/rpc"))
        if (body(request).value("method").toString() == method)
            calls.append(body(request));
    return calls;
}

QJsonObject sessionRoute(const QString& url)
{
    return routes({{"POST /realtime/session", QJsonObject {{"json", ticket(url)}}}});
}

// Learns that realtime voice is available and wires the session and the hold key, as the launch and the
// brain's readiness do.
bool prepare(Rig& rig)
{
    rig.coordinator->wireRealtime();
    rig.coordinator->arm({LaunchStep::pushToTalk});
    // This asks the same route that later hands out the ticket, so it uses up the first answer
    // when a test scripts a list of them. It has to succeed before the hold key is pressed, as a
    // press while realtime voice is unavailable runs a classic turn.
    rig.coordinator->cacheRealtimeAvailability();
    return rig.driveUntil([&] { return rig.coordinator->isRealtimeAvailable(); }, 10s);
}

// Presses and releases the hold key before the ticket arrives, and waits until the session has started.
bool openChatSession(Rig& rig, FakeRealtimeServer& server)
{
    rig.voice.keyboard.flagsChanged(holdKeys);
    rig.voice.keyboard.flagsChanged(0);
    return rig.driveUntil([&] { return rig.hud->lastCaption() == chatMode && server.isClientConnected(); });
}

} // namespace

// Plays realtime voice sessions between the coordinator, the rig's brain and a fake realtime
// server. A test lets the coordinator learn whether realtime voice is available, then presses the
// hold key or submits text, and checks which lane answers: a realtime session or a classic turn.
// What closes a session, and when, is read from the HUD, the log and the recorded requests.
class CoordinatorRealtimeTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdKeyOpensAHandoffSession()
    {
        // Declared before the rig and so destroyed after it: the server is still there while the
        // rig's session is taken down.
        FakeRealtimeServer server;
        Rig rig({.scenario = routes({{"POST /realtime/session", QJsonObject {{"json", ticket(server.url())}}}})});
        QVERIFY(prepare(rig));
        // The ticket comes only once the key is up, however slowly the machine gets there.
        const QString ticketNow = rig.brain.folder() + QStringLiteral("/ticket-now");
        // The route changes only after prepare(), which needs its answer at once. From here the
        // ticket waits until the file named in "hold" exists.
        rig.brain.setRoute(QStringLiteral("POST /realtime/session"),
            QJsonObject {{"json", ticket(server.url())}, {"hold", ticketNow}});

        rig.voice.keyboard.flagsChanged(holdKeys);
        // The session counts as live from the press on, while the ticket is still held back and no
        // server is connected.
        QVERIFY(rig.driveUntil([&] { return rig.coordinator->isRealtimeLive(); }));
        // The key goes up before the session has started: the session stays, waiting for the next press.
        rig.voice.keyboard.flagsChanged(0);
        // Opening the file for writing creates it, which lets the ticket go.
        QVERIFY(QFile(ticketNow).open(QIODevice::WriteOnly));
        QVERIFY(rig.driveUntil([&] { return rig.hud->lastCaption() == chatMode; }));
        QCOMPARE(rig.hud->lastState(), HUD::State::idle);
        // The HUD must go to rest exactly once, between 1.5 s and 1.9 s after the caption was
        // seen. Counting from the number taken here keeps earlier rests out of it.
        const int rests = rig.hud->count("rest");
        rig.drive(1500ms);
        QCOMPARE(rig.hud->count("rest"), rests);
        rig.drive(400ms);
        QCOMPARE(rig.hud->count("rest"), rests + 1);

        QVERIFY(rig.driveUntil([&] { return server.isClientConnected(); }));
        QVERIFY(rig.coordinator->isRealtimeLive());
        // No classic turn ran.
        QVERIFY(!rig.coordinator->isTurnInFlight());
        QVERIFY(rig.requestsFor("POST", "/command").isEmpty());

        // The next press talks into the session.
        rig.voice.keyboard.flagsChanged(holdKeys);
        QVERIFY(rig.driveUntil([&] { return server.count("input_audio_buffer.clear") > 0; }));
        rig.voice.keyboard.flagsChanged(0);
    }

    void idleSessionsAreHungUp()
    {
        FakeRealtimeServer server;
        Rig rig({.scenario = routes({{"POST /realtime/session", QJsonObject {{"json", ticket(server.url())}}}})});
        QVERIFY(prepare(rig));
        Log::Capture log;

        // A hand-off after a classic turn that nobody uses: 45 s, and no hand-off for a while after it.
        rig.coordinator->submitText(QStringLiteral("hi"));
        // With realtime voice available, a finished classic turn opens a session by itself,
        // without the hold key.
        QVERIFY(rig.driveUntil([&] { return rig.hud->lastCaption() == chatMode && server.isClientConnected(); }));
        QVERIFY(!rig.coordinator->isTurnInFlight());
        rig.drive(40s);
        QVERIFY(rig.coordinator->isRealtimeLive());
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isRealtimeLive(); }));
        QVERIFY(
            log.contains(QStringLiteral("[ZorvikApp] realtime session idle 45s — hanging up (handoff, used: false)")));
        QVERIFY(rig.driveUntil([&] { return rpcCalls(rig, "realtime_minutes").size() == 1; }, 5s));
        // 45 s are 0.75 minutes. The bounds allow 44.4 s to 48 s, which leaves room for a small
        // delay around the limit.
        const double minutes
            = rpcCalls(rig, "realtime_minutes").first().value("kwargs").toObject().value("minutes").toDouble();
        QVERIFY2(minutes > 0.74 && minutes < 0.8, qPrintable(QString::number(minutes)));
        // The session before went unused, so no new one follows this turn. The log line is the
        // sign that the hand-off was weighed and turned down, not merely late.
        rig.coordinator->submitText(QStringLiteral("hello"));
        QVERIFY(rig.driveUntil([&] {
            return log.contains(QStringLiteral("[ZorvikApp][lane] realtime hand-off declined: lastSessionWentUnused"));
        }));
        QVERIFY(!rig.coordinator->isRealtimeLive());

        // A hold-key session is used by the press that opened it: 120 s after the last activity.
        QVERIFY(rig.driveUntil([&] { return !server.isClientConnected(); }));
        // The old connection is gone by now, so the one that openChatSession() sees is new. An
        // unused session blocks the hand-off after a turn, but not a press of the hold key.
        QVERIFY(openChatSession(rig, server));
        rig.drive(115s);
        QVERIFY(rig.coordinator->isRealtimeLive());
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isRealtimeLive(); }));
        // The watch looks every 5 s; the session's own first report counts as activity once it is used.
        const QRegularExpression usedLine(QStringLiteral("^\\[ZorvikApp\\] realtime session idle 12[0-5]s — hanging up "
                                                         "\\(handoff, used: true\\)$"));
        QVERIFY2(!log.lines().filter(usedLine).isEmpty(), qPrintable(log.lines().join('\n')));
        QCOMPARE(rig.hud->lastState(), HUD::State::idle);
    }

    void holdingTheKeyKeepsTheSession()
    {
        FakeRealtimeServer server;
        Rig rig({.scenario = routes({{"POST /realtime/session", QJsonObject {{"json", ticket(server.url())}}}})});
        QVERIFY(prepare(rig));
        QVERIFY(openChatSession(rig, server));
        rig.voice.keyboard.flagsChanged(holdKeys);
        // 200 s is well past the 120 s after which a used session is hung up, so it is the held
        // key that must be keeping it.
        rig.drive(200s);
        QVERIFY(rig.coordinator->isRealtimeLive());
        rig.voice.keyboard.flagsChanged(0);
    }

    // "asks" tells whether the coordinator may request a ticket at all, and "opening" has three
    // meanings: a caption for an announced session, empty for one that opens silently, and "-" for
    // a classic turn.
    void holdKeyByLane_data()
    {
        QTest::addColumn<Rig::Environment>("environment");
        QTest::addColumn<bool>("asks");
        QTest::addColumn<QString>("opening"); // the caption of an announced session; "-": no session opens

        QTest::newRow("no pin, hands-free off: unannounced session") << Rig::Environment {} << true << QString();
        QTest::newRow("no pin, hands-free on: classic hold turn")
            << Rig::Environment {{"HALVO_REALTIME_HANDSFREE", "1"}} << true << "-";
        QTest::newRow("pinned realtime, hands-free off: unannounced session")
            << Rig::Environment {{"HALVO_REALTIME", "1"}, {"HALVO_REALTIME_HANDSFREE", "0"}} << true << QString();
        // HALVO_REALTIME_HANDSFREE isn't set here, yet hands-free is on; in the first row it is
        // unset too, and off. So an unset value follows the pin, and the row above needs "0" to
        // turn it off.
        QTest::newRow("pinned realtime, hands-free on: explicit session") << Rig::Environment {
            {"HALVO_REALTIME", "1"}} << true << QStringLiteral("Realtime voice on — hold Ctrl+Alt to talk.");
        QTest::newRow("pinned classic: never asks") << Rig::Environment {{"HALVO_REALTIME", "off"}} << false << "-";
    }

    void holdKeyByLane()
    {
        QFETCH(Rig::Environment, environment);
        QFETCH(bool, asks);
        QFETCH(QString, opening);

        FakeRealtimeServer server;
        Rig rig({.scenario = sessionRoute(server.url()), .environment = environment});
        rig.coordinator->wireRealtime();
        rig.coordinator->arm({LaunchStep::pushToTalk});
        rig.coordinator->cacheRealtimeAvailability();
        if (asks) {
            QVERIFY(rig.driveUntil([&] { return rig.coordinator->isRealtimeAvailable(); }));
        } else {
            // Nothing marks a request that isn't made, so the test lets 2 s go by before it checks
            // that none was sent.
            rig.drive(2s);
            QVERIFY(rig.requestsFor("POST", "/realtime/session").isEmpty());
        }

        rig.voice.keyboard.flagsChanged(holdKeys);
        if (opening == u"-") {
            QVERIFY(rig.driveUntil([&] { return rig.coordinator->isTurnInFlight(); }));
            QVERIFY(!rig.coordinator->isRealtimeLive());
            rig.voice.keyboard.flagsChanged(0);
            QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isTurnInFlight(); }));
            QVERIFY(!rig.coordinator->isRealtimeLive());
            return;
        }
        QVERIFY(rig.driveUntil([&] { return server.isClientConnected(); }));
        QVERIFY(rig.coordinator->isRealtimeLive());
        QVERIFY(!rig.coordinator->isTurnInFlight());
        if (opening.isEmpty())
            QVERIFY(!rig.hud->captions().contains(QStringLiteral("Realtime voice on — hold Ctrl+Alt to talk.")));
        else
            QCOMPARE(rig.hud->captions().first(), opening);
        rig.voice.keyboard.flagsChanged(0);
    }

    void explicitSessionGoesQuiet()
    {
        FakeRealtimeServer server;
        Rig rig({.scenario = sessionRoute(server.url()), .environment = {{"HALVO_REALTIME", "1"}}});
        QVERIFY(prepare(rig));
        Log::Capture log;
        rig.voice.keyboard.flagsChanged(holdKeys);
        rig.voice.keyboard.flagsChanged(0);
        // The key was up again before the session was ready, so the user is asked to say it again.
        // An explicit session has its own caption for this, where a hand-off session shows
        // chatMode.
        QVERIFY(rig.driveUntil([&] {
            return rig.hud->lastCaption() == QStringLiteral("Ready — hold Ctrl+Alt and say that again.")
                && server.isClientConnected();
        }));
        // The limit here is 300 s, longer than the 45 s and 120 s of hand-off sessions. At 295 s
        // the session must still be live, and the 10 s that follow leave room for the watch's 5 s
        // steps.
        rig.drive(295s);
        QVERIFY(rig.coordinator->isRealtimeLive());
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isRealtimeLive(); }, 10s));
        // Unlike in a hand-off session, the press that opened this one doesn't mark it as used.
        QVERIFY(log.contains(
            QStringLiteral("[ZorvikApp] realtime session idle 300s — hanging up (explicit, used: false)")));
        QCOMPARE(rig.hud->lastCaption(), QStringLiteral("Realtime voice off — it had gone quiet."));
        QCOMPARE(rig.hud->lastState(), HUD::State::idle);
    }

    // The "logged" text is matched as part of a line. The last two rows stop after the colon, so
    // the reason given for the close may vary.
    void failedStartFallsBackToAClassicTurn_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("logged");

        QTest::newRow("ticket refused") << "refused"
                                        << "[ZorvikApp] realtime start failed: No minutes left.";
        QTest::newRow("no ticket") << "error"
                                   << "[ZorvikApp] realtime start failed: Realtime voice isn't available right now.";
        QTest::newRow("service refuses the connection") << "closed port"
                                                        << "[ZorvikApp] realtime session closed: ";
        QTest::newRow("service not trusted") << "untrusted"
                                             << "[ZorvikApp] realtime session closed: ";
    }

    // Realtime voice said available, but the press that wanted a session cannot have one: the same press talks
    // to a classic hold turn, and realtime voice counts as unavailable from then on.
    void failedStartFallsBackToAClassicTurn()
    {
        QFETCH(QString, failure);
        QFETCH(QString, logged);

        FakeRealtimeServer untrusted(FakeRealtimeServer::Mode::untrustedCertificate);
        QString url = untrusted.url();
        if (failure == u"closed port") {
            QTcpServer closed;
            // Listening picks a free port, and the end of the inner scope closes the server again
            // after its number is read. The url then names a port with nobody behind it.
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            url = QStringLiteral("wss://127.0.0.1:%1/v1/realtime").arg(closed.serverPort());
        }
        // The first answer serves prepare(), the second the press. The probe has no url, as
        // learning that realtime voice is available opens no connection.
        const QJsonObject probe {{"json", QJsonObject {{"available", true}, {"token", "ek_probe"}}}};
        QJsonObject opening {{"json", ticket(url)}};
        if (failure == u"refused")
            opening = {{"json", QJsonObject {{"available", false}, {"why", "No minutes left."}}}};
        else if (failure == u"error")
            opening = {{"status", 500}, {"json", QJsonObject {{"error", "boom"}}}};
        Rig rig({.scenario = routes({{"POST /realtime/session", QJsonArray {probe, opening}}})});
        QVERIFY(prepare(rig));
        Log::Capture log;

        rig.voice.keyboard.flagsChanged(holdKeys);
        QVERIFY(rig.driveUntil([&] { return rig.coordinator->isTurnInFlight(); }));
        QVERIFY(log.lines().filter(logged).size() == 1);
        QVERIFY(!rig.coordinator->isRealtimeLive());
        QVERIFY(!rig.coordinator->isRealtimeAvailable());
        // A hold-key session is not announced: the reason is only logged.
        QVERIFY(!rig.hud->captions().contains(QStringLiteral("No minutes left.")));
        rig.voice.keyboard.flagsChanged(0);
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isTurnInFlight(); }));
        // No session got going, so no minutes may be reported to the brain.
        QVERIFY(rpcCalls(rig, "realtime_minutes").isEmpty());

        // The next press asks for no session: it is a classic hold turn at once.
        const qsizetype tickets = rig.requestsFor("POST", "/realtime/session").size();
        rig.voice.keyboard.flagsChanged(holdKeys);
        QVERIFY(rig.driveUntil([&] { return rig.coordinator->isTurnInFlight(); }));
        QVERIFY(!rig.coordinator->isRealtimeLive());
        rig.voice.keyboard.flagsChanged(0);
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isTurnInFlight(); }));
        QCOMPARE(rig.requestsFor("POST", "/realtime/session").size(), tickets);
    }

    void relaysAnswerTheSessionsTools()
    {
        FakeRealtimeServer server;
        // Each remote call gets this same answer, whichever method it names; the recall below
        // takes its text from "result".
        Rig rig({.scenario = routes({{"POST /realtime/session", QJsonObject {{"json", ticket(server.url())}}},
                     {"POST /rpc",
                         QJsonObject {{"json",
                             QJsonObject {{"ok", true}, {"result", QJsonObject {{"text", "You like tea."}}}}}}}})});
        QVERIFY(prepare(rig));
        QVERIFY(openChatSession(rig, server));

        // A question about the user's machine goes to the brain as a relayed turn without speech.
        server.sendEvent(toolCall("consult_claude", "call_1", "request", "open my mail"));
        QVERIFY(rig.driveUntil([&] { return server.count("conversation.item.create") > 0; }));
        const QList<QJsonObject> commands = rig.requestsFor("POST", "/command");
        // Exactly one command: opening the session with the hold key ran no classic turn, so the
        // relayed question is the only one.
        QCOMPARE(commands.size(), 1);
        QCOMPARE(
            body(commands[0]), (QJsonObject {{"text", "open my mail"}, {"wantsSpeech", false}, {"source", "relay"}}));
        const QJsonObject output = server.eventsOfType("conversation.item.create").last().value("item").toObject();
        QCOMPARE(output.value("output").toString(), QStringLiteral("You said: open my mail"));

        // The memory lookup asks the brain's remote procedure.
        server.sendEvent(toolCall("recall", "call_2", "query", "drinks"));
        QVERIFY(rig.driveUntil([&] { return server.count("conversation.item.create") > 1; }));
        QCOMPARE(rpcCalls(rig, "realtime_recall").first().value("args").toArray(), QJsonArray {"drinks"});
        QCOMPARE(server.eventsOfType("conversation.item.create").last().value("item").toObject().value("output"),
            QJsonValue("You like tea."));

        // The relayed question belonged to the classic lane: the next press hangs up and runs a classic turn.
        rig.voice.keyboard.flagsChanged(holdKeys);
        // One press has to do both, close the session and start the turn, so the key stays down
        // across the two waits.
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isRealtimeLive(); }));
        QVERIFY(rig.driveUntil([&] { return rig.coordinator->isTurnInFlight(); }));
        rig.voice.keyboard.flagsChanged(0);
    }
};

// These tests open no web view, so Qt's own test main is enough.
QTEST_MAIN(CoordinatorRealtimeTests)
#include "CoordinatorRealtimeTests.moc"
