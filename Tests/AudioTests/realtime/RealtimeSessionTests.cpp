// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/RealtimeRig.h"
#include "ZorvikAudio/Permissions.h"
#include "ZorvikAudio/speech/Mouth.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"

#include <QPromise>
#include <QTest>

namespace {

using J = RealtimeRig;

// A microphone permission that answers when the test says so.
class DeferredPermissions final : public Permissions {
public:
    // Finishes the future handed out by requestRecordPermission, so whatever the session chained
    // to it goes on from here. The result has to be added before finish, because a finished future
    // takes no more results. One instance can answer once.
    void answer(bool granted)
    {
        record.addResult(granted);
        record.finish();
    }

    QFuture<SpeechAuthorization> requestSpeechAuthorization() override
    {
        // Speech permission is ready at once, so the microphone is the one permission that can
        // hold a session up.
        return QtFuture::makeReadyFuture(SpeechAuthorization::authorized);
    }
    QFuture<bool> requestRecordPermission() override
    {
        // Marks the future as running but unfinished. The session has to wait on it until the test
        // calls answer.
        record.start();
        return record.future();
    }
    bool isAccessibilityTrusted() const override { return true; }
    InputMonitoringAccess inputMonitoringAccess() const override { return InputMonitoringAccess::granted; }
    void requestInputMonitoring() override { }

private:
    // A single promise backs the request, so an instance serves one session start. It belongs to
    // this object, which the test shares with the rig to be able to answer later.
    QPromise<bool> record;
};

} // namespace

// Drives a whole voice session against a fake server, microphone, player and clock, all held by
// RealtimeRig. Frames and callbacks arrive asynchronously, so expected changes are polled with the
// QTRY macros. Where something must not happen there is nothing to poll for, and the tests either
// wait briefly or send a later marker event whose effect shows that the earlier ones have been
// handled.
class RealtimeSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The expected first state follows from the turn mode alone: voice detection starts out
    // listening, manual turns start idle until the user begins one. The silence column is an
    // optional, so the first row covers the variable being unset rather than empty.
    void opensWithTheBearerTokenAndTheConfiguration_data()
    {
        QTest::addColumn<bool>("manualTurns");
        QTest::addColumn<std::optional<QString>>("silence");
        QTest::addColumn<QString>("state");
        QTest::newRow("voice detection") << false << std::optional<QString>() << "listening";
        QTest::newRow("voice detection, short silence") << false << std::optional<QString>("100") << "listening";
        QTest::newRow("voice detection, long silence") << false << std::optional<QString>("9000") << "listening";
        QTest::newRow("manual turns") << true << std::optional<QString>("700") << "idle";
    }

    void opensWithTheBearerTokenAndTheConfiguration()
    {
        QFETCH(bool, manualTurns);
        QFETCH(std::optional<QString>, silence);
        QFETCH(QString, state);
        // Declared before the rig, so it is destroyed after it. It also has to be in force when
        // the expected session.update is built below, since that call runs under the same
        // environment as the session's own.
        Env::Override env {{QStringLiteral("HALVO_REALTIME_SILENCE_MS"), silence}};
        RealtimeRig rig;
        RealtimeVoice::Ticket ticket = rig.ticket();
        // The space and the ampersand test the escaping. Left raw, the ampersand would end the
        // model value and start a second query parameter; encoded, the name becomes
        // gpt%20realtime%26beta.
        ticket.model = QStringLiteral("gpt realtime&beta");
        ticket.context = QStringLiteral("The user is Sam.");

        rig.voice->start(ticket, manualTurns);
        // No waiting here: start must make the session live and claim the mouth before it returns,
        // even though the handshake is still to come.
        QVERIFY(rig.voice->isLive());
        QCOMPARE(Mouth::shared().claimedBy(), std::optional<QString>(QStringLiteral("realtime")));
        // The request header and URL checked below exist on the server once the client has
        // connected, so this wait has to come first.
        QVERIFY(rig.waitFor("session.update"));
        // Compares the whole history of states, so a passing detour through another state would
        // fail as well.
        QTRY_COMPARE(rig.states(), QStringList {state});

        QCOMPARE(rig.server.requestHeader("Authorization"), QByteArray("Bearer ek_test_token"));
        QCOMPARE(rig.server.requestUrl().query(QUrl::FullyEncoded), QStringLiteral("model=gpt%20realtime%26beta"));
        QCOMPARE(rig.server.events().size(), 1);
        // The expected event comes from the same sessionUpdate function the test calls with its
        // own arguments. What is compared is therefore the voice, name, turn mode and context that
        // start handed on.
        QCOMPARE(rig.server.events().first(),
            RealtimeVoice::sessionUpdate(
                QStringLiteral("marin"), QStringLiteral("Zorvik"), manualTurns, ticket.context));
        QCOMPARE(rig.voice->isManualTurns(), manualTurns);
        QVERIFY(rig.input->calls().contains(QStringLiteral("installTap 1024")));
        QCOMPARE(rig.player->startedRate(), 24000.0);
    }

    // The second start asks for the opposite turn mode, which makes it visible if it took effect.
    void startWhileLiveChangesNothing()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        rig.voice->start(rig.ticket(), true);
        // A typed turn serves as a marker. Its response.create arrives after anything the second
        // start could have sent earlier on the same connection, so the counts below are
        // meaningful.
        QVERIFY(rig.voice->answer(QStringLiteral("marker")));
        QVERIFY(rig.waitFor("response.create"));
        QCOMPARE(rig.server.connectionCount(), 1);
        QCOMPARE(rig.server.count("session.update"), 1);
        QVERIFY(!rig.voice->isManualTurns());
    }

    // Walks one session through the moments when answer must return false: no session, blank text,
    // a response under way and an open user turn. Between them it shows that the session accepts
    // text again once a response is done.
    void typedTurnsGoOutOnlyWhenTheSessionCanTakeThem()
    {
        RealtimeRig rig;
        QVERIFY(!rig.voice->answer(QStringLiteral("nobody is listening")));
        QVERIFY(rig.open(false));

        QVERIFY(!rig.voice->answer(QStringLiteral(" \n\t ")));
        // Surrounding white space is trimmed before sending: the two leading spaces and the final
        // line break are gone in the item compared below.
        QVERIFY(rig.voice->answer(QStringLiteral("  what is the time?\n")));
        QVERIFY(rig.waitFor("response.create"));
        QCOMPARE(
            rig.server.eventTypes(), (QStringList {"session.update", "conversation.item.create", "response.create"}));
        // Index 1, because index 0 is the session.update sent on opening.
        QCOMPARE(rig.server.events()[1], RealtimeVoice::userText(QStringLiteral("what is the time?")));
        QCOMPARE(rig.states(), (QStringList {"listening", "thinking"}));

        // While the service answers, typed turns are refused.
        rig.server.sendEvent(J::json("{'type':'response.created'}"));
        rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.delta','delta':'It is'}"));
        // The caption proves that response.created, sent before it, has been handled. Without this
        // wait the next answer could be tried before the session knows of the response.
        QTRY_COMPARE(rig.captions(), QStringList {"It is"});
        QVERIFY(!rig.voice->answer(QStringLiteral("and tomorrow?")));
        rig.server.sendEvent(J::json("{'type':'response.done'}"));
        QTRY_COMPARE(rig.states().last(), QStringLiteral("listening"));
        QVERIFY(rig.voice->answer(QStringLiteral("and tomorrow?")));
        // The count runs over the whole session: the first response.create came from the earlier
        // question, the second from this one.
        QVERIFY(rig.waitFor("response.create", 2));

        // So are they while a push-to-talk turn is open.
        rig.server.sendEvent(J::json("{'type':'response.done'}"));
        QTRY_COMPARE(rig.states().last(), QStringLiteral("listening"));
        // The session was opened with voice detection, yet a user turn opened by hand still blocks
        // typed text.
        rig.voice->beginUserTurn();
        QVERIFY(!rig.voice->answer(QStringLiteral("typed while talking")));
        // Two items for the two accepted texts. The refused ones left nothing on the wire, not
        // even an item without a response.create.
        QCOMPARE(rig.server.count("conversation.item.create"), 2);
    }

    // A stop asked for by the user closes with WebSocket code 1000 and gives no closed reason,
    // unlike a session that ends by itself.
    void hangingUpClosesNormallyWithoutReport()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        rig.voice->stop();
        // Live state and mouth claim are given up before stop returns, while the close frame, the
        // tap and the player are dealt with afterwards and need polling.
        QVERIFY(!rig.voice->isLive());
        QVERIFY(!Mouth::shared().isClaimed());
        QTRY_COMPARE(rig.server.closeCode(), std::optional<int>(1000));
        QTRY_VERIFY(rig.input->calls().contains(QStringLiteral("removeTap")));
        QTRY_VERIFY(rig.player->calls().contains(QStringLiteral("stop")));
        QVERIFY(!rig.input->isRunning());
        // A late report would come through the event loop, so the loop gets a little time before
        // the list is checked for being empty.
        QTest::qWait(20);
        QVERIFY(rig.closedReasons().isEmpty());

        // Stopping again, or with nothing live, changes nothing; a new session opens on the same object.
        rig.voice->stop();
        // Records from the first session are dropped so that the final check sees the states of
        // the second one alone.
        rig.clearRecords();
        rig.server.clearEvents();
        QVERIFY(rig.open(true));
        // The connection count survives clearEvents, so 2 means one connection for each of the two
        // sessions.
        QCOMPARE(rig.server.connectionCount(), 2);
        QCOMPARE(rig.states(), QStringList {"idle"});
    }

    // Holds the microphone answer back until the socket is up, then refuses it. The session must
    // then tear down a working connection by itself, with code 1001 and one report.
    void endingByItselfClosesAsGoingAwayAndReportsOnce()
    {
        auto permission = std::make_shared<DeferredPermissions>();
        RealtimeRig rig(FakeRealtimeServer::Mode::answer, permission);
        rig.voice->start(rig.ticket(), false);
        // The configuration goes out while the permission is still open, so connecting does not
        // wait for the microphone.
        QVERIFY(rig.waitFor("session.update"));
        permission->answer(false);
        QTRY_COMPARE(rig.closedReasons(), QStringList {"microphone permission denied"});
        QTRY_COMPARE(rig.server.closeCode(), std::optional<int>(1001));
        QVERIFY(!rig.voice->isLive());
        QVERIFY(!Mouth::shared().isClaimed());
        // No state was reported, because the session reports listening only after the microphone
        // has been granted.
        QVERIFY(rig.states().isEmpty());
        // Closing the socket after the failure could give rise to a second report; this leaves
        // time for one to show up.
        QTest::qWait(20);
        QCOMPARE(rig.closedReasons().size(), 1);
    }

    // The situation is a key that the test turns into one fault in the ticket or the fakes. A
    // player that fails shares the microphone's message prefix, followed by the player's own text,
    // because input and output are opened under one error message.
    void aSessionThatCannotRunEndsWithItsReason_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plain ws") << "ws"
                                  << "bad realtime URL";
        QTest::newRow("not an address") << "garbage"
                                        << "bad realtime URL";
        QTest::newRow("permission refused") << "permission"
                                            << "microphone permission denied";
        QTest::newRow("no microphone") << "format"
                                       << "audio format unavailable";
        QTest::newRow("microphone busy") << "start"
                                         << "couldn't open the microphone: device busy";
        QTest::newRow("no speaker") << "player"
                                    << "couldn't open the microphone: no output device";
    }

    void aSessionThatCannotRunEndsWithItsReason()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        RealtimeRig rig;
        RealtimeVoice::Ticket ticket = rig.ticket();
        if (situation == "ws")
            ticket.url.replace(QStringLiteral("wss://"), QStringLiteral("ws://"));
        else if (situation == "garbage")
            ticket.url = QStringLiteral("wss://exa mple.com/v1");
        else if (situation == "permission")
            rig.fakePermissions->record = false;
        else if (situation == "format")
            rig.input->setFormat({0, 0});
        else if (situation == "start")
            rig.input->failStarts(1);
        else if (situation == "player")
            rig.player->failStarts(QStringLiteral("no output device"));

        rig.voice->start(ticket, false);
        QTRY_COMPARE(rig.closedReasons(), QStringList {reason});
        QVERIFY(!rig.voice->isLive());
        QVERIFY(!Mouth::shared().isClaimed());
        QVERIFY(rig.states().isEmpty());
        QTRY_VERIFY(!rig.input->isRunning());
        // A bad URL must be turned down before a socket is opened. A connection would take a
        // moment to show, hence the wait before counting zero.
        if (situation == "ws" || situation == "garbage") {
            QTest::qWait(50);
            QCOMPARE(rig.server.connectionCount(), 0);
        }

        // The object is ready for the next session.
        rig.input->setFormat({24000, 1});
        rig.fakePermissions->record = true;
        rig.player->failStarts(QString());
        rig.clearRecords();
    }

    // The column is a prefix. The test adds _transcript.delta, .delta, .done and _transcript.done
    // to it, so both families of event names run through the same script and must give the same
    // result.
    void everyServerEventActsInItsTurn_data()
    {
        QTest::addColumn<QString>("audio");
        QTest::newRow("output audio names") << "response.output_audio";
        QTest::newRow("older audio names") << "response.audio";
    }

    // Sends a full response in one burst, with an error in the middle and a stray delta at the
    // end, then checks captions, states, turn logs, log lines and audio together. The order of the
    // events is what the expectations rest on.
    void everyServerEventActsInItsTurn()
    {
        QFETCH(QString, audio);
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        // Started after opening, so lines logged while connecting are not captured.
        Log::Capture log;
        // Builds an event from its type and at most one text field; an empty key leaves the type
        // alone.
        const auto event = [](const QString& type, const QString& key = {}, const QString& value = {}) {
            QJsonObject made {{QStringLiteral("type"), type}};
            if (!key.isEmpty())
                made.insert(key, value);
            return made;
        };
        const QJsonObject delta = RealtimeRig::audioDelta(2400);
        rig.server.sendEvent(event("response.created"));
        rig.server.sendEvent(event(audio + "_transcript.delta", "delta", "Hel"));
        rig.server.sendEvent(event(audio + "_transcript.delta", "delta", "lo"));
        for (int i = 0; i < 3; ++i)
            rig.server.sendEvent(event(audio + ".delta", "delta", delta.value("delta").toString()));
        // A server error while speaking is only logged.
        rig.server.sendEvent(
            J::json("{'type':'error','error':{'type':'invalid_request_error','message':'bad\\nthing'}}"));
        rig.server.sendEvent(event(audio + ".done"));
        rig.server.sendEvent(event(audio + "_transcript.done", "transcript", "Hello"));
        rig.server.sendEvent(event("response.done"));
        rig.server.sendEvent(event("conversation.item.input_audio_transcription.completed", "transcript", "hi there"));
        rig.server.sendEvent(event("rate_limits.updated"));
        rig.server.sendEvent(event("response.output_audio_transcript.delta", "delta", "New"));

        // Captions grow with the deltas: Hel plus lo gives Hello. The last delta comes after
        // response.done but without a new response.created, so it is added to the old text as
        // HelloNew. As that was the last event sent, seeing it means the ones before it are
        // handled.
        QTRY_COMPARE(rig.captions(), (QStringList {"Hel", "Hello", "hi there", "HelloNew"}));
        // Three audio deltas give a single speaking entry, since a repeated state is not reported
        // again, and the error in between does not change the state.
        QCOMPARE(rig.states(), (QStringList {"listening", "speaking", "listening"}));
        // The assistant's text and the user's transcript are logged as separate turns, in the
        // order their completing events arrived.
        QCOMPARE(rig.turnLogs(), (QList<RealtimeRig::TurnLog> {{"", "Hello", ""}, {"hi there", "", ""}}));
        // The line break in the message is escaped again in the log, which keeps the entry on one
        // line. The keys come out sorted, message before type, because QJsonObject orders them,
        // not in the order they were sent.
        QCOMPARE(log.linesStartingWith("[realtime] server error: "),
            QStringList {R"([realtime] server error: {"message":"bad\nthing","type":"invalid_request_error"})"});
        // Three deltas made with 2400 add up to 3600 entries, 1200 from each, so none was lost or
        // played twice.
        QTRY_COMPARE(rig.player->everything().size(), std::size_t(3600));
        QVERIFY(rig.voice->isLive());

        // A response's transcript starts afresh with the next response.
        rig.server.sendEvent(event("response.created"));
        // The caption becomes Next and not HelloNewNext: response.created is what clears the text,
        // not response.done.
        rig.server.sendEvent(event(audio + "_transcript.delta", "delta", "Next"));
        QTRY_COMPARE(rig.captions().last(), QStringLiteral("Next"));
    }

    // The logged text falls back in steps: an error object is written as JSON, a plain string as
    // it is, and a missing error as a question mark. None of them ends the session.
    void anErrorWithoutDetailsIsLoggedAsAQuestionMark()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        Log::Capture log;
        rig.server.sendEvent(J::json("{'type':'error'}"));
        rig.server.sendEvent(J::json("{'type':'error','error':'plain words'}"));
        QTRY_COMPARE(log.linesStartingWith("[realtime]"),
            (QStringList {"[realtime] server error: ?", "[realtime] server error: plain words"}));
        QVERIFY(rig.voice->isLive());
    }

    // Sends frames that fail at different depths: not JSON, JSON but no object, bytes that are no
    // text, and events with missing, empty or wrongly typed fields. Each must be skipped without
    // ending the session or changing its state.
    void badFramesAreIgnoredAndTheSessionGoesOn()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        rig.server.sendText(QStringLiteral("{not json"));
        rig.server.sendText(QStringLiteral("[1,2,3]"));
        rig.server.sendText(QStringLiteral("\"text\""));
        rig.server.sendText(QString());
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        rig.server.sendBinary(QByteArray("\x00\xff\xfe\x01", 4));
        rig.server.sendEvent(J::json("{'type':'response.output_audio.delta','delta':''}"));
        // The at sign is outside the base64 alphabet, and the next delta has three characters
        // where padded base64 comes in groups of four. Neither may reach the player or switch the
        // state to speaking.
        rig.server.sendEvent(J::json("{'type':'response.output_audio.delta','delta':'@@@@'}"));
        rig.server.sendEvent(J::json("{'type':'response.output_audio.delta','delta':'AAE'}"));
        rig.server.sendEvent(J::json("{'type':'response.output_audio.delta'}"));
        rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.delta','delta':7}"));
        rig.server.sendEvent(
            J::json("{'type':'conversation.item.input_audio_transcription.completed','transcript':''}"));
        rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.done'}"));
        rig.server.sendEvent(J::json("{'type':7,'delta':'AQID'}"));
        // A binary frame that carries an event is read like a text frame.
        rig.server.sendBinary(QByteArray(R"({"type":"response.output_audio_transcript.delta","delta":"binary"})"));
        rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.delta','delta':' text'}"));

        // The two good deltas were sent last, so their captions show that the bad frames before
        // them have been read and have added nothing to the text.
        QTRY_COMPARE(rig.captions(), (QStringList {"binary", "binary text"}));
        QCOMPARE(rig.states(), QStringList {"listening"});
        QVERIFY(rig.turnLogs().isEmpty());
        QVERIFY(rig.player->everything().empty());
        QVERIFY(rig.closedReasons().isEmpty());
        QVERIFY(rig.voice->isLive());
    }

    // The deadline runs on the rig's clock, so the minute passes without real waiting.
    void aHandshakeThatNeverFinishesEndsTheSessionAfterAMinute()
    {
        RealtimeRig rig(FakeRealtimeServer::Mode::neverAnswerHandshake);
        rig.voice->start(rig.ticket(), false);
        // Lets the connection and the microphone come up before the clock moves, so that the
        // deadline counts from the start. The server counts the connection although it does not
        // answer the handshake, and the session already listens without it.
        QTRY_COMPARE(rig.server.connectionCount(), 1);
        QTRY_COMPARE(rig.states(), QStringList {"listening"});
        // Stops one second short of the 60. The short real wait gives a deadline that fired too
        // early the chance to show.
        rig.clock.advance(std::chrono::seconds(59));
        QTest::qWait(50);
        QVERIFY(rig.closedReasons().isEmpty());
        QVERIFY(rig.voice->isLive());
        rig.clock.advance(std::chrono::seconds(1));
        QTRY_COMPARE(rig.closedReasons(), QStringList {"The request timed out."});
        QVERIFY(!rig.voice->isLive());
        QVERIFY(!Mouth::shared().isClaimed());
        QTRY_VERIFY(!rig.input->isRunning());
    }

    // A close by the server ends the session whatever its code, even the normal 1000. Zero stands
    // for a connection cut without a close frame; its empty reason means that the exact wording is
    // left open.
    void aServerThatGoesAwayMidResponseEndsTheSession_data()
    {
        QTest::addColumn<int>("closeCode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("normal close") << 1000 << "The realtime connection was closed (code 1000).";
        QTest::newRow("server error") << 1011 << "The realtime connection was closed (code 1011).";
        QTest::newRow("dropped connection") << 0 << "";
    }

    void aServerThatGoesAwayMidResponseEndsTheSession()
    {
        QFETCH(int, closeCode);
        QFETCH(QString, reason);
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        rig.server.sendEvent(J::json("{'type':'response.created'}"));
        rig.server.sendEvent(RealtimeRig::audioDelta(4800));
        // The cut has to come while audio is playing, or the checks on the player below would
        // prove little.
        QTRY_COMPARE(rig.states().last(), QStringLiteral("speaking"));
        if (closeCode)
            rig.server.closeClient(QWebSocketProtocol::CloseCode(closeCode));
        else
            rig.server.dropClient();

        QTRY_COMPARE(rig.closedReasons().size(), 1);
        if (!reason.isEmpty())
            QCOMPARE(rig.closedReasons().first(), reason);
        // A dropped connection has a description from the network layer, so it need only say
        // something.
        QVERIFY(!rig.closedReasons().first().isEmpty());
        QVERIFY(!rig.voice->isLive());
        QVERIFY(!Mouth::shared().isClaimed());
        QTRY_VERIFY(rig.player->calls().contains(QStringLiteral("stop")));
        // Audio already queued is thrown away with the session instead of being played to its end.
        QVERIFY(rig.player->queued().empty());

        // Nothing is left speaking: the next session starts from scratch.
        rig.clearRecords();
        QVERIFY(rig.open(false));
        QCOMPARE(rig.states(), QStringList {"listening"});
        // Typed text is refused during a response, so its acceptance shows that the interrupted
        // response did not carry over into the new session.
        QVERIFY(rig.voice->answer(QStringLiteral("still there?")));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RealtimeSessionTests)
#include "RealtimeSessionTests.moc"
