// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/RealtimeRig.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"

#include <QJsonArray>
#include <QTest>

namespace {

using J = RealtimeRig;

// Samples carried by the session's microphone events so far.
qsizetype appendedSamples(const FakeRealtimeServer& server)
{
    // The payloads are base64 text of 16-bit samples, so the decoded byte total is halved: 4800
    // bytes count as 2400 samples. The total covers the server's whole event list, which is why
    // speak() works with differences.
    qsizetype bytes = 0;
    for (const QJsonObject& event : server.eventsOfType("input_audio_buffer.append"))
        bytes += QByteArray::fromBase64(event.value("audio").toString().toLatin1()).size();
    return bytes / 2;
}

// Events after the configuration, without the microphone stream.
QStringList turnEvents(const FakeRealtimeServer& server)
{
    // How the session cuts the microphone stream into events is of no interest to the tests that
    // compare order, so those events go. Updates are removed wherever they stand, not just at the
    // start; a test that cares about a second update has to count it separately.
    QStringList types = server.eventTypes();
    types.removeAll(QStringLiteral("input_audio_buffer.append"));
    types.removeAll(QStringLiteral("session.update"));
    return types;
}

// Lets the service's response begin, and waits until the session has seen it.
void beginResponse(RealtimeRig& rig)
{
    // Taken before sending, so the wait below also works when earlier captions exist. The
    // transcript delta is sent after the created event, so its caption shows that the session has
    // already handled the start of the response.
    const qsizetype before = rig.captions().size();
    rig.server.sendEvent(J::json("{'type':'response.created'}"));
    rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.delta','delta':'Sure'}"));
    QTRY_COMPARE(rig.captions().size(), before + 1);
}

// Feeds `frames` microphone frames and waits until they have gone out.
bool speak(RealtimeRig& rig, int frames)
{
    // Counting from here lets a test speak more than once in a session. With zero frames nothing
    // is fed and the wait below succeeds at once.
    const qsizetype before = appendedSamples(rig.server);
    // The feed goes in pieces of at most 1024 frames: 2400 frames become 1024, 1024 and 352.
    for (int left = frames; left > 0; left -= 1024)
        if (!rig.feed(std::min(left, 1024)))
            return false;
    // The comparison is exact, so a lost sample makes the wait run out after five seconds and
    // return false. Callers wrap the result in QVERIFY to stop there.
    return QTest::qWaitFor([&] { return appendedSamples(rig.server) == before + frames; }, 5000);
}

} // namespace

// Drives a RealtimeVoice through a rig with a fake server, player, microphone and clock. Since
// most effects arrive asynchronously, tests that expect nothing to happen send a marker through
// the same path, such as silence() or a caption, wait for its effect, and then check that nothing
// came before it. Methods ending in _data supply the rows for the test of the same name.
class RealtimeTurnsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aManualTurnIsCommittedFromATenthOfASecond_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("cues");
        // Key-down clears the service's buffer in both outcomes. Key-up then either commits the
        // audio and asks for a response, or clears again to throw away a turn that was too short.
        const QStringList sent {"input_audio_buffer.clear", "input_audio_buffer.commit", "response.create"};
        const QStringList dropped {"input_audio_buffer.clear", "input_audio_buffer.clear"};
        QTest::newRow("nothing said") << 0 << dropped << QStringList {"idle", "listening", "idle"}
                                      << QStringList {"Pop"};
        // At 24 kHz, 2399 samples fall just short of 0.1 s. Together with the next row this pins
        // the limit as inclusive: 2400 / 24000 is exactly 0.1 s and is sent.
        QTest::newRow("one sample short")
            << 2399 << dropped << QStringList {"idle", "listening", "idle"} << QStringList {"Pop"};
        QTest::newRow("exactly 100 ms") << 2400 << sent << QStringList {"idle", "listening", "thinking"}
                                        << QStringList {"Pop", "Morse"};
        QTest::newRow("two seconds") << 48000 << sent << QStringList {"idle", "listening", "thinking"}
                                     << QStringList {"Pop", "Morse"};
    }

    void aManualTurnIsCommittedFromATenthOfASecond()
    {
        QFETCH(int, frames);
        QFETCH(QStringList, events);
        QFETCH(QStringList, states);
        QFETCH(QStringList, cues);
        RealtimeRig rig;
        QVERIFY(rig.open(true));
        rig.voice->beginUserTurn();
        QVERIFY(rig.voice->isUserTurnOpen());
        QVERIFY(speak(rig, frames));
        rig.voice->endUserTurn();
        QVERIFY(!rig.voice->isUserTurnOpen());
        // The last expected event is awaited as often as it occurs in the list. A dropped turn
        // waits for the second clear, where waiting for one would already be satisfied by
        // key-down; a sent turn waits for its single response.create.
        QVERIFY(rig.waitFor(events.last(), events.count(events.last())));
        QCOMPARE(turnEvents(rig.server), events);
        // Holds for dropped turns too: their audio has already been streamed while the key was
        // down, which is why the service must be told to clear it.
        QCOMPARE(appendedSamples(rig.server), frames);
        QCOMPARE(rig.states(), states);
        QCOMPARE(rig.cues(), cues);
    }

    void microphoneAudioFollowsTheKeyOnlyInManualTurns()
    {
        RealtimeRig manual;
        QVERIFY(manual.open(true));
        // Fed while the key is up, so these 1024 samples must not reach the server.
        QVERIFY(manual.feed(1024));
        // A marker through the audio queue: once it is there, the buffer before key-down has been dropped.
        manual.voice->silence();
        QTRY_COMPARE(manual.player->flushCount(), 1);
        manual.voice->beginUserTurn();
        QVERIFY(speak(manual, 3000));
        manual.voice->endUserTurn();
        QVERIFY(manual.waitFor("response.create"));
        QVERIFY(manual.feed(1024));
        QVERIFY(manual.feed(1024));
        manual.voice->silence();
        // The player is flushed by the first silence(), by key-down and by this second silence(),
        // which makes three. Reaching three means the two buffers fed after key-up have passed
        // through the queue.
        QTRY_COMPARE(manual.player->flushCount(), 3);
        // 1024 + 3000 + 2048 samples were fed, and just the 3000 spoken with the key down may
        // arrive.
        QCOMPARE(appendedSamples(manual.server), 3000);

        // The counterpart with voice detection: no key is pressed, yet speak() succeeds because
        // the microphone streams from the start.
        RealtimeRig detected;
        QVERIFY(detected.open(false));
        QVERIFY(speak(detected, 2048));
        detected.server.sendEvent(J::json("{'type':'response.created'}"));
        detected.server.sendEvent(J::json("{'type':'response.output_audio.delta','delta':'AAAAAA=='}"));
        QTRY_COMPARE(detected.states().last(), QStringLiteral("speaking"));
        // Streaming goes on while the assistant speaks: the service decides the turns.
        QVERIFY(speak(detected, 1024));
    }

    void theFirstKeyDownSwitchesAVoiceDetectionSessionToManualTurns()
    {
        Env::Override env {{QStringLiteral("HALVO_REALTIME_SILENCE_MS"), QStringLiteral("900")}};
        RealtimeRig rig;
        // The ticket is kept in the test because its context is needed again below: the update
        // sent at key-down must repeat the context given at the start, or the service would be
        // configured without it.
        RealtimeVoice::Ticket ticket = rig.ticket();
        ticket.context = QStringLiteral("Context kept for later.");
        rig.voice->start(ticket, false);
        QTRY_COMPARE(rig.states(), QStringList {"listening"});
        QVERIFY(rig.waitFor("session.update"));

        rig.voice->beginUserTurn();
        // The first update configured voice detection at the start. The second comes from the
        // key-down and has to be waited for by count.
        QVERIFY(rig.waitFor("session.update", 2));
        // The third argument asks for manual turns. The whole message is compared, so the voice,
        // the name and the context must survive the switch.
        QCOMPARE(rig.server.eventsOfType("session.update").last(),
            RealtimeVoice::sessionUpdate(QStringLiteral("marin"), QStringLiteral("Zorvik"), true, ticket.context));
        QVERIFY(rig.voice->isManualTurns());
        // Two turns without audio give four clears, one at each key-down and one at each key-up.
        // Waiting for the fourth ensures the second key-down is behind us before the updates are
        // counted.
        rig.voice->endUserTurn();
        rig.voice->beginUserTurn();
        rig.voice->endUserTurn();
        QVERIFY(rig.waitFor("input_audio_buffer.clear", 4));
        QCOMPARE(rig.server.count("session.update"), 2);
        // The session begins in listening, as voice detection does, but returns to idle after
        // key-up because it now runs on manual turns.
        QCOMPARE(rig.states(), (QStringList {"listening", "idle", "listening", "idle"}));
    }

    void repeatedKeyEventsDoNothing()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(true));
        // A key-up with no turn open must not send a clear or change anything.
        rig.voice->endUserTurn();
        rig.voice->beginUserTurn();
        rig.voice->beginUserTurn();
        rig.voice->endUserTurn();
        rig.voice->endUserTurn();
        // The answer is sent after the key events, so whatever a repeated key event had sent would
        // stand before it in the list.
        rig.voice->answer(QStringLiteral("marker"));
        QVERIFY(rig.waitFor("response.create"));
        // One clear belongs to the first key-down and one to the first key-up, which drops the
        // empty turn. The other three key events leave no trace.
        QCOMPARE(turnEvents(rig.server),
            (QStringList {"input_audio_buffer.clear", "input_audio_buffer.clear", "conversation.item.create",
                "response.create"}));
        QCOMPARE(rig.cues(), QStringList {"Pop"});
    }

    void keyUpDuringAResponseOwesTheCreateUntilItEnds_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("response done") << "response.done";
        QTest::newRow("response cancelled") << "response.cancelled";
    }

    void keyUpDuringAResponseOwesTheCreateUntilItEnds()
    {
        QFETCH(QString, ending);
        RealtimeRig rig;
        QVERIFY(rig.open(true));
        // With a response running, key-down has something to cancel, and the service has not yet
        // confirmed the end when the key comes up.
        beginResponse(rig);
        rig.voice->beginUserTurn();
        QVERIFY(speak(rig, 2400));
        rig.voice->endUserTurn();
        QVERIFY(rig.waitFor("input_audio_buffer.commit"));
        // The audio is committed at once, but response.create is held back until the running
        // response has ended.
        QCOMPARE(turnEvents(rig.server),
            (QStringList {"response.cancel", "input_audio_buffer.clear", "input_audio_buffer.commit"}));
        // The state moves on at key-up and does not wait for the owed create.
        QCOMPARE(rig.states().last(), QStringLiteral("thinking"));

        rig.server.sendEvent({{QStringLiteral("type"), ending}});
        QVERIFY(rig.waitFor("response.create"));
        // This second ending belongs to the response just requested. It must lead to idle and must
        // not release another create, since the debt has been paid.
        rig.server.sendEvent({{QStringLiteral("type"), ending}});
        QTRY_COMPARE(rig.states().last(), QStringLiteral("idle"));
        QVERIFY(rig.voice->answer(QStringLiteral("marker")));
        QVERIFY(rig.waitFor("conversation.item.create"));
        QVERIFY(rig.waitFor("response.create", 2));
        // The answer supplies the second create. Had the second ending sent one as well, it would
        // show up before conversation.item.create.
        QCOMPARE(turnEvents(rig.server),
            (QStringList {"response.cancel", "input_audio_buffer.clear", "input_audio_buffer.commit", "response.create",
                "conversation.item.create", "response.create"}));
        // The response started by beginResponse() adds no state, as it carried a transcript but no
        // audio. The final thinking comes from the answer.
        QCOMPARE(rig.states(), (QStringList {"idle", "listening", "thinking", "idle", "thinking"}));
    }

    void anOwedCreateDiesWithItsSession()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(true));
        beginResponse(rig);
        rig.voice->beginUserTurn();
        QVERIFY(speak(rig, 2400));
        rig.voice->endUserTurn();
        QVERIFY(rig.waitFor("input_audio_buffer.commit"));
        // Stopped while the create is still owed, since no ending event has been sent.
        rig.voice->stop();

        rig.server.clearEvents();
        QVERIFY(rig.open(true));
        // This event would release the owed create if it had survived the stop. The caption that
        // follows shows the event has been handled.
        rig.server.sendEvent(J::json("{'type':'response.done'}"));
        rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.delta','delta':'marker'}"));
        QTRY_COMPARE(rig.captions().last(), QStringLiteral("marker"));
        QCOMPARE(rig.server.count("response.create"), 0);
    }

    void receivedAudioIsPlayedInBatchesOfWholeSamples()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        // The first argument is a length in bytes, the second the sample value. Two deltas make
        // 2000 bytes, which is below the 2400 that make up a batch, so nothing is played yet.
        rig.server.sendEvent(J::audioDelta(1000, 1000));
        rig.server.sendEvent(J::audioDelta(1000, 1000));
        rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.delta','delta':'two in'}"));
        QTRY_COMPARE(rig.captions().size(), 1);
        // A marker through the audio queue, which also empties the tail.
        rig.voice->silence();
        QTRY_COMPARE(rig.player->flushCount(), 1);
        QVERIFY(rig.player->everything().empty());

        // 2400 bytes are needed again before anything plays.
        rig.server.sendEvent(J::audioDelta(1400, 1000));
        rig.server.sendEvent(J::audioDelta(1001, 1000));
        QTRY_COMPARE(rig.player->everything().size(), std::size_t(1200));
        QCOMPARE(rig.player->enqueueCount(), 1);
        QCOMPARE(rig.player->everything().front(), 1000.0f / 32768.0f);

        // The end of the audio flushes down to the last whole sample; the odd byte stays behind.
        rig.server.sendEvent(J::audioDelta(3, 1000));
        rig.server.sendEvent(J::json("{'type':'response.output_audio.done'}"));
        QTRY_COMPARE(rig.player->everything().size(), std::size_t(1202));
        QCOMPARE(rig.player->enqueueCount(), 2);
    }

    void theOddByteLeftAtTheEndIsDroppedByTheNextSession()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        // 2401 bytes play as 1200 samples and leave one byte behind when the session stops.
        rig.server.sendEvent(J::audioDelta(2401, 0x0102));
        QTRY_COMPARE(rig.player->everything().size(), std::size_t(1200));
        rig.voice->stop();
        QVERIFY(rig.open(false));
        // Three bytes alone flush to one sample; with an old byte in front they would make two.
        rig.server.sendEvent(J::audioDelta(3, 1000));
        rig.server.sendEvent(J::json("{'type':'response.output_audio.done'}"));
        // The player's record runs on across sessions, so one new sample makes 1201.
        QTRY_COMPARE(rig.player->everything().size(), std::size_t(1201));
        // The value matters as well as the count: an old byte in front would shift the pairing of
        // bytes and change the sample.
        QCOMPARE(rig.player->everything().back(), 1000.0f / 32768.0f);
    }

    void aSpeakerWithoutARatePlaysAt48kHz()
    {
        RealtimeRig rig;
        // A rate of zero stands for a speaker that reports none; the session then has to choose
        // one itself.
        rig.player->setOutputRate(0);
        QVERIFY(rig.open(false));
        QCOMPARE(rig.player->startedRate(), 48000.0);
        // Ten deltas of 2400 bytes are 12000 samples at 24 kHz, which become at most 24000 at 48
        // kHz. The lower bound leaves room for samples still held in the resampler.
        for (int i = 0; i < 10; ++i)
            rig.server.sendEvent(J::audioDelta(2400, 8000));
        rig.server.sendEvent(J::json("{'type':'response.output_audio.done'}"));
        // Twice the samples, less the resampler's short delay.
        QTRY_VERIFY(rig.player->everything().size() > std::size_t(23800));
        QVERIFY(rig.player->everything().size() <= std::size_t(24000));
    }

    void bargeInSilencesQueuedAudio_data()
    {
        QTest::addColumn<QString>("how");
        // Tells whether the response is still running at the barge-in. It decides whether a
        // response.cancel is expected; the flush is expected either way.
        QTest::addColumn<bool>("responding");
        QTest::addColumn<QString>("state");
        QTest::newRow("silence during a response") << "silence" << true << "speaking";
        QTest::newRow("silence after a response") << "silence" << false << "speaking";
        QTest::newRow("key down during a response") << "key" << true << "listening";
        QTest::newRow("speech during a response") << "speech" << true << "listening";
        QTest::newRow("speech after a response") << "speech" << false << "listening";
    }

    void bargeInSilencesQueuedAudio()
    {
        QFETCH(QString, how);
        QFETCH(bool, responding);
        QFETCH(QString, state);
        RealtimeRig rig;
        QVERIFY(rig.open(false));
        beginResponse(rig);
        // 9600 bytes are 4800 samples, well over a batch, so they are queued without waiting for a
        // done event.
        rig.server.sendEvent(J::audioDelta(9600, 500));
        QTRY_COMPARE(rig.player->queued().size(), std::size_t(4800));
        // The service has finished its response, but the audio is still queued in the player.
        // Barge-in must empty that queue although nothing is left to cancel.
        if (!responding) {
            rig.server.sendEvent(J::json("{'type':'response.done'}"));
            QTRY_COMPARE(rig.states().last(), QStringLiteral("listening"));
        }

        if (how == "silence")
            rig.voice->silence();
        else if (how == "key")
            rig.voice->beginUserTurn();
        else
            rig.server.sendEvent(J::json("{'type':'input_audio_buffer.speech_started'}"));
        QTRY_COMPARE(rig.player->flushCount(), 1);
        QVERIFY(rig.player->queued().empty());
        if (how != "silence")
            QCOMPARE(rig.states().last(), state);

        // The next audio plays normally.
        rig.server.sendEvent(J::audioDelta(2400, 700));
        QTRY_COMPARE(rig.player->queued().size(), std::size_t(1200));
        QCOMPARE(rig.player->queued().front(), 700.0f / 32768.0f);
        QCOMPARE(rig.server.count("response.cancel"), responding ? 1 : 0);
    }

    void speechInManualTurnsWithoutTheKeyReportsIdle()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(true));
        // The session is already idle and no key is down, so this adds no entry to the states.
        rig.server.sendEvent(J::json("{'type':'input_audio_buffer.speech_started'}"));
        rig.server.sendEvent(J::audioDelta(2400));
        QTRY_COMPARE(rig.states(), (QStringList {"idle", "speaking"}));
        // After audio has played, detected speech ends the speaking state. With voice detection it
        // would lead to listening; in manual turns without the key it leads back to idle.
        rig.server.sendEvent(J::json("{'type':'input_audio_buffer.speech_started'}"));
        QTRY_COMPARE(rig.states(), (QStringList {"idle", "speaking", "idle"}));
    }

    void aTurnHeldForTwoMinutesIsClosed()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(true));
        Log::Capture log;
        rig.voice->beginUserTurn();
        // Twice the minimum length, so closing the turn commits it instead of dropping it.
        QVERIFY(speak(rig, 4800));
        // One millisecond short of two minutes on the rig's clock. The marker after it gives a
        // guard that fires too early the chance to show itself; the two flushes are key-down and
        // marker.
        rig.clock.advance(std::chrono::milliseconds(119999));
        rig.voice->silence();
        QTRY_COMPARE(rig.player->flushCount(), 2);
        QVERIFY(rig.voice->isUserTurnOpen());

        rig.clock.advance(std::chrono::milliseconds(1));
        // The guard ends the turn just as a key-up would, so the audio is committed and a response
        // requested.
        QVERIFY(rig.waitFor("response.create"));
        QVERIFY(!rig.voice->isUserTurnOpen());
        QCOMPARE(log.lines(),
            QStringList {"[realtime] user turn exceeded 120s \u2014 closing it (a key-up was probably swallowed)"});
        QCOMPARE(rig.states().last(), QStringLiteral("thinking"));
    }

    void aGuardFromAnEarlierTurnLeavesALaterTurnOpen()
    {
        RealtimeRig rig;
        QVERIFY(rig.open(true));
        Log::Capture log;
        rig.voice->beginUserTurn();
        rig.voice->endUserTurn();
        // The first guard is due 120 s after the first key-down. The second turn opens at 60 s, so
        // its own guard is due at 180 s.
        rig.clock.advance(std::chrono::seconds(60));
        rig.voice->beginUserTurn();
        QVERIFY(speak(rig, 2400));

        // The first turn's guard falls due while the second turn is open.
        rig.clock.advance(std::chrono::seconds(60));
        rig.voice->silence();
        // Two key-downs and the marker make three flushes, so the first guard has had its turn by
        // now.
        QTRY_COMPARE(rig.player->flushCount(), 3);
        QVERIFY(rig.voice->isUserTurnOpen());
        QVERIFY(log.lines().isEmpty());

        // Its own guard closes it.
        rig.clock.advance(std::chrono::seconds(60));
        QVERIFY(rig.waitFor("input_audio_buffer.commit"));
        // One line in total: the first guard stayed silent and the second reported once.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(!rig.voice->isUserTurnOpen());
    }

    void echoCancellationRetriesWithoutItOnlyWhenAskedForExactly_data()
    {
        // An empty optional leaves the variable unset, which differs from setting it to some text.
        QTest::addColumn<std::optional<QString>>("aec");
        QTest::addColumn<bool>("retried");
        QTest::newRow("on") << std::optional<QString>("1") << true;
        QTest::newRow("true") << std::optional<QString>("true") << false;
        QTest::newRow("yes") << std::optional<QString>("yes") << false;
        // The value is compared as it stands, without trimming, so a trailing blank turns the
        // option off.
        QTest::newRow("1 with a blank") << std::optional<QString>("1 ") << false;
        QTest::newRow("unset") << std::optional<QString>() << false;
    }

    void echoCancellationRetriesWithoutItOnlyWhenAskedForExactly()
    {
        QFETCH(std::optional<QString>, aec);
        QFETCH(bool, retried);
        Env::Override env {{QStringLiteral("HALVO_REALTIME_AEC"), aec}};
        RealtimeRig rig;
        // Just the first start fails, so a second attempt can succeed where one is made.
        rig.input->failStarts(1);
        Log::Capture log;
        rig.voice->start(rig.ticket(), false);
        if (retried) {
            QTRY_COMPARE(rig.states(), QStringList {"listening"});
            QCOMPARE(log.linesStartingWith("[ZorvikAudio]"),
                QStringList {"[ZorvikAudio] mic start failed with AEC (device busy) \u2014 retrying without"});
            QCOMPARE(rig.input->startAttempts(), 2);
            QVERIFY(rig.voice->isLive());
        } else {
            // Without the option there is no second attempt: the first failure closes the session,
            // and its reason carries the device's error.
            QTRY_COMPARE(rig.closedReasons(), QStringList {"couldn't open the microphone: device busy"});
            QVERIFY(log.linesStartingWith("[ZorvikAudio]").isEmpty());
            QCOMPARE(rig.input->startAttempts(), 1);
        }
    }
};

// A QCoreApplication is enough here: the waits need an event loop but no display.
QTEST_GUILESS_MAIN(RealtimeTurnsTests)
#include "RealtimeTurnsTests.moc"
