// SPDX-License-Identifier: Apache-2.0

// The speech output chain of the voice object on fakes and virtual time: the order of the voices, the
// hand-overs, refusals while the realtime session owns the voice, stops, and the wake phrase's mute.
#include "Support/Audio/AudioRig.h"
#include "Support/Audio/AudioTestAccess.h"
#include "Support/Audio/FakeProxyServer.h"
#include "Support/Audio/FakeSpeechProvider.h"
#include "ZorvikAudio/speech/Mouth.h"
#include "ZorvikKit/Env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QThread>
#include <QThreadPool>

using namespace std::chrono_literals;

// Lets a Response travel through QVariant, which a test data column and QFETCH need.
Q_DECLARE_METATYPE(FakeProxyServer::Response)

namespace {

const QString firstSentence = QStringLiteral("This is the answer.");
const QString secondSentence = QStringLiteral("It goes on for a good while longer, so that the whole reply is "
                                              "well over one hundred and forty characters in all, as long ones are.");
// 19 + 1 + 131 = 151 characters. The tests expect the provider to be asked for the two sentences
// as separate chunks, 0 and 1. This must stay below both sentences, since constants in one file
// are initialised in order of definition.
const QString longReply = firstSentence + u' ' + secondSentence;

// Lets pool threads finish what they started (hand-overs included) without running the main loop, so that
// whatever they queued on the main thread is still waiting.
void settlePool()
{
    QThreadPool::globalInstance()->waitForDone();
}

// Waits, without running the main thread's events, until `done` holds; false after 5 s.
bool waitOffMain(const std::function<bool()>& done)
{
    // 1000 tries with 5 ms of sleep between them make up the 5 s. QTRY_COMPARE would not do here,
    // because it processes events while it waits.
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        QThread::msleep(5);
    }
    return false;
}

// Moves virtual time in small steps, so that the mute's poll chain (each poll schedules the next from the
// timer thread) keeps pace with the clock.
void step(AudioRig& rig, std::chrono::milliseconds total, std::chrono::milliseconds by = 10ms)
{
    // The last step is cut to what is left, so the total is exact: 599 ms in steps of 10 ms is 59
    // full steps and one of 9 ms.
    for (auto done = 0ms; done < total; done += by)
        rig.advance(std::min(by, total - done));
}

} // namespace

class SpeechChainTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The voice's owner and the refusal count live in one shared object that outlasts a test, so
    // they are reset on both sides of each test. Without that, a "realtime" claim from one test
    // would refuse speech in the next.
    void init() { Mouth::shared().resetForTesting(); }
    void cleanup() { Mouth::shared().resetForTesting(); }

    void blankTextDoesNothingAtAll()
    {
        AudioRig rig;
        // With the voice taken, an attempt to speak would add a refusal. A count of 0 therefore
        // shows that blank text is dropped before ownership is even looked at.
        Mouth::shared().claim(QStringLiteral("realtime"));
        rig.audio->speak(QStringLiteral(" \n\t "));
        QCOMPARE(Mouth::shared().refusalCount(), 0);
        QVERIFY(!AudioTestAccess::isWakeMuted(*rig.audio));
        QVERIFY(rig.systemVoice->said().isEmpty());
    }

    void withoutProviderOrProxyTheSystemVoiceSpeaks()
    {
        AudioRig rig;
        rig.audio->speak(QStringLiteral("  Hello.\n"));
        // The text reaches the voice with its outer white space trimmed.
        QCOMPARE(rig.systemVoice->said(), QStringList {QStringLiteral("Hello.")});
        QVERIFY(rig.audio->isSpeaking());
        rig.systemVoice->finishAll();
        QVERIFY(!rig.audio->isSpeaking());
    }

    void realtimeOwnerRefusesAndCounts()
    {
        AudioRig rig;
        auto provider = std::make_shared<FakeSpeechProvider>();
        rig.audio->setSpeechProvider(FakeSpeechProvider::callback(provider));
        Mouth::shared().claim(QStringLiteral("realtime"));
        rig.audio->speak(QStringLiteral("Hello."));
        // The refusal comes before anything else happens: no audio is requested, the wake phrase
        // stays live and nothing counts as speaking.
        QCOMPARE(Mouth::shared().refusalCount(), 1);
        QCOMPARE(provider->count(), 0);
        QVERIFY(!AudioTestAccess::isWakeMuted(*rig.audio));
        QVERIFY(!rig.audio->isSpeaking());
    }

    void brainVoiceFailureHandsOverToTheSystemVoice_data()
    {
        QTest::addColumn<int>("failingChunk");
        QTest::addColumn<QStringList>("systemSays");
        // A failed first chunk hands over the whole reply, a failed second chunk just the part not
        // yet spoken, so that the listener hears no sentence twice.
        QTest::newRow("first chunk") << 0 << QStringList {longReply};
        QTest::newRow("second chunk") << 1 << QStringList {secondSentence};
    }

    void brainVoiceFailureHandsOverToTheSystemVoice()
    {
        QFETCH(int, failingChunk);
        QFETCH(QStringList, systemSays);
        AudioRig rig;
        auto provider = std::make_shared<FakeSpeechProvider>();
        rig.audio->setSpeechProvider(FakeSpeechProvider::callback(provider));
        rig.audio->speak(longReply);
        // Both chunks are requested at once, before either is answered, which is why the answers
        // below can be given by index.
        QCOMPARE(provider->requested(), (QStringList {firstSentence, secondSentence}));
        QVERIFY2(rig.audio->isSpeaking(), "speaking from the start, while the audio is on its way");

        if (failingChunk == 0) {
            provider->answer(0, std::nullopt);
            // Audio for the second chunk still arrives, but the system voice is to say the whole
            // reply all the same.
            provider->answer(1, QByteArray("second"));
        } else {
            provider->answer(0, QByteArray("first"));
            provider->answer(1, std::nullopt);
            QTRY_COMPARE(rig.clips->started(), QByteArrayList {"first"});
            // The failure of chunk 1 is known while chunk 0 is still playing; ending the clip lets
            // the chain get to the failed chunk.
            QVERIFY(rig.clips->finish("first"));
        }
        QTRY_COMPARE(rig.systemVoice->said(), systemSays);
    }

    void realtimeClaimDuringTheHandOverCountsAnotherRefusal()
    {
        AudioRig rig;
        auto provider = std::make_shared<FakeSpeechProvider>();
        rig.audio->setSpeechProvider(FakeSpeechProvider::callback(provider));
        rig.audio->speak(QStringLiteral("Short reply."));
        provider->answer(0, std::nullopt);
        // The hand-over is now queued on the main thread, which has not run its events yet. The
        // claim below thus falls between the failure and the system voice, and qWait then lets the
        // hand-over run into it.
        settlePool();
        Mouth::shared().claim(QStringLiteral("realtime"));
        QTest::qWait(20);
        // The speak itself was accepted while the voice was free, so this one refusal comes from
        // the second ownership check, made at the hand-over.
        QCOMPARE(Mouth::shared().refusalCount(), 1);
        QVERIFY(rig.systemVoice->said().isEmpty());
    }

    void stopSpeakingAlsoStopsHandOversAlreadyQueued()
    {
        AudioRig rig;
        auto provider = std::make_shared<FakeSpeechProvider>();
        rig.audio->setSpeechProvider(FakeSpeechProvider::callback(provider));
        rig.audio->speak(QStringLiteral("Short reply."));
        provider->answer(0, std::nullopt);
        settlePool(); // the hand-over now waits on the main thread
        rig.audio->stopSpeaking();
        QTest::qWait(20);
        QVERIFY(rig.systemVoice->said().isEmpty());

        // Speech after the stop is spoken as usual.
        rig.audio->speak(QStringLiteral("Next."));
        // The provider numbers its requests across calls to speak: "Short reply." was 0, so
        // "Next." is 1.
        provider->answer(1, std::nullopt);
        QTRY_COMPARE(rig.systemVoice->said(), QStringList {QStringLiteral("Next.")});
    }

    void stopWhileTheBrainVoiceWaitsSpeaksNothingLater()
    {
        AudioRig rig;
        auto provider = std::make_shared<FakeSpeechProvider>();
        rig.audio->setSpeechProvider(FakeSpeechProvider::callback(provider));
        rig.audio->speak(longReply);
        // Stopped before either chunk is answered. One late failure and one late clip follow,
        // covering both ways in which an abandoned reply could still make a sound.
        rig.audio->stopSpeaking();
        QVERIFY(!rig.audio->isSpeaking());
        provider->answer(0, std::nullopt);
        provider->answer(1, QByteArray("second"));
        QTest::qWait(30);
        QVERIFY(rig.systemVoice->said().isEmpty());
        QVERIFY(rig.clips->started().isEmpty());
    }

    void aListeningTurnSilencesEveryVoice()
    {
        AudioRig rig;
        auto provider = std::make_shared<FakeSpeechProvider>();
        rig.audio->setSpeechProvider(FakeSpeechProvider::callback(provider));
        rig.audio->speak(QStringLiteral("Short reply."));
        provider->answer(0, std::nullopt);
        settlePool();
        // Starting to listen has to cancel the queued hand-over just as a stop does. Waiting for
        // the capture gives that hand-over its chance to run before the checks.
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        QVERIFY(rig.systemVoice->said().isEmpty());
        QVERIFY(!rig.audio->isSpeaking());
    }

    void proxyComesBetweenTheBrainAndTheSystemVoice()
    {
        // Locals are destroyed in reverse order, so the server and the environment override,
        // declared before the rig, are still there while the rig shuts down.
        FakeProxyServer proxy;
        Env::Override env {{QStringLiteral("HALVO_PROXY_URL"), proxy.url().toString()},
            {QStringLiteral("HALVO_TOKEN"), QStringLiteral("t")}};
        AudioRig rig;
        proxy.setResponse({200, "audio/mpeg", "ID3 proxy", true}); // hangs until the stop
        rig.audio->speak(QStringLiteral("Proxy this."));
        QTRY_COMPARE(proxy.requests().size(), 1);
        QVERIFY2(rig.audio->isSpeaking(), "speaking while the proxy's request is in flight");
        rig.audio->stopSpeaking();
        QVERIFY(!rig.audio->isSpeaking());

        // The same text again, this time answered. A single started clip shows that the stopped
        // request left no audio behind.
        proxy.setResponse({200, "audio/mpeg", "ID3 proxy", false});
        rig.audio->speak(QStringLiteral("Proxy this."));
        QTRY_COMPARE(rig.clips->started(), QByteArrayList {"ID3 proxy"});
        QVERIFY(rig.systemVoice->said().isEmpty());

        proxy.setResponse({500, "text/plain", "nope", false});
        rig.audio->speak(QStringLiteral("Then fall back."));
        QTRY_COMPARE(rig.systemVoice->said(), QStringList {QStringLiteral("Then fall back.")});
    }

    void allThreeVoicesInTurn_data()
    {
        QTest::addColumn<int>("failingChunk");
        QTest::addColumn<FakeProxyServer::Response>("proxyAnswer");
        QTest::addColumn<QByteArrayList>("clips"); // what played, brain and proxy audio alike
        QTest::addColumn<QStringList>("systemSays");

        // Both answers carry status 200 and the type text/plain, so the body alone decides: one
        // starts with the ID3 mark and is played, the other is JSON and falls through to the
        // system voice.
        const FakeProxyServer::Response magicBytes {200, "text/plain", "ID3 proxy", false};
        const FakeProxyServer::Response notAudio {200, "text/plain", "{\"error\":\"busy\"}", false};
        QTest::newRow("first chunk fails, proxy audio by its bytes")
            << 0 << magicBytes << QByteArrayList {"ID3 proxy"} << QStringList {};
        QTest::newRow("first chunk fails, proxy answer is not audio")
            << 0 << notAudio << QByteArrayList {} << QStringList {longReply};
        QTest::newRow("second chunk fails, proxy audio by its type")
            << 1 << FakeProxyServer::Response {200, "audio/ogg", "OggS", false} << QByteArrayList {"first", "OggS"}
            << QStringList {};
        // The refusing status outweighs both the audio type and the ID3 bytes, so this body must
        // not be played.
        QTest::newRow("second chunk fails, proxy refuses")
            << 1 << FakeProxyServer::Response {401, "audio/mpeg", "ID3", false} << QByteArrayList {"first"}
            << QStringList {secondSentence};
    }

    void allThreeVoicesInTurn()
    {
        QFETCH(int, failingChunk);
        QFETCH(FakeProxyServer::Response, proxyAnswer);
        QFETCH(QByteArrayList, clips);
        QFETCH(QStringList, systemSays);

        FakeProxyServer proxy;
        Env::Override env {{QStringLiteral("HALVO_PROXY_URL"), proxy.url().toString()},
            {QStringLiteral("HALVO_TOKEN"), QStringLiteral("t")}};
        AudioRig rig;
        auto provider = std::make_shared<FakeSpeechProvider>();
        rig.audio->setSpeechProvider(FakeSpeechProvider::callback(provider));
        proxy.setResponse(proxyAnswer);
        rig.audio->speak(longReply);
        QCOMPARE(provider->requested(), (QStringList {firstSentence, secondSentence}));

        if (failingChunk == 0) {
            provider->answer(0, std::nullopt);
            provider->answer(1, QByteArray("second"));
        } else {
            provider->answer(0, QByteArray("first"));
            provider->answer(1, std::nullopt);
            QTRY_COMPARE(rig.clips->started(), QByteArrayList {"first"});
            QVERIFY(rig.clips->finish("first"));
        }
        // The proxy is asked for exactly what the brain's voice did not say.
        QTRY_COMPARE(proxy.requests().size(), 1);
        // When chunk 0 fails, nothing has been heard and the proxy gets the full reply, although
        // audio for chunk 1 exists. When chunk 1 fails, "first" has played and the second sentence
        // is left.
        const QString unspoken = failingChunk == 0 ? longReply : secondSentence;
        QCOMPARE(QJsonDocument::fromJson(proxy.requests().first().body).object().value("input").toString(), unspoken);
        QTRY_COMPARE(rig.clips->started(), clips);
        QTRY_COMPARE(rig.systemVoice->said(), systemSays);
        // QTRY_COMPARE passes as soon as the values match, which for an empty list is at once.
        // Comparing again after 30 ms catches a clip or a sentence that comes late or twice.
        QTest::qWait(30);
        QCOMPARE(rig.clips->started(), clips);
        QCOMPARE(rig.systemVoice->said(), systemSays);
    }

    void proxyFailureAfterAStopSpeaksNothing()
    {
        FakeProxyServer proxy;
        Env::Override env {{QStringLiteral("HALVO_PROXY_URL"), proxy.url().toString()},
            {QStringLiteral("HALVO_TOKEN"), QStringLiteral("t")}};
        AudioRig rig;
        proxy.setResponse({500, "text/plain", "nope", false});
        rig.audio->speak(QStringLiteral("Never said."));
        // The proxy's failure queues the system voice on the main thread; a stop before it runs wins.
        QVERIFY(waitOffMain([&] { return !rig.audio->isSpeaking(); }));
        // Nothing counts as speaking any more at this point, yet the stop still has to cancel the
        // queued call; returning early because the chain looks idle would let the system voice
        // speak.
        rig.audio->stopSpeaking();
        QTest::qWait(30);
        QVERIFY(rig.systemVoice->said().isEmpty());
    }

    void wakeMuteEndsAfterSilence()
    {
        AudioRig rig;
        rig.audio->speak(QStringLiteral("Hello."));
        QVERIFY(AudioTestAccess::isWakeMuted(*rig.audio));
        // The system voice is still talking after this second, so the mute must hold for as long
        // as speech lasts, not for a fixed time from its start.
        step(rig, 1000ms);
        QVERIFY(AudioTestAccess::isWakeMuted(*rig.audio));

        // Silence from here on: live again 0.6 to 0.75 s later, on the poll grid.
        rig.systemVoice->finishAll();
        // 599 ms is just short of the earliest release, and 599 + 151 = 750 ms is the latest.
        step(rig, 599ms);
        QVERIFY(AudioTestAccess::isWakeMuted(*rig.audio));
        step(rig, 151ms);
        QVERIFY(!AudioTestAccess::isWakeMuted(*rig.audio));
        // The poll chain ends with the mute; a timer left behind here would mean that polling goes
        // on for nothing.
        QCOMPARE(rig.clock.pendingCount(), 0);
    }

    void wakeMuteNeverOutlastsItsCap()
    {
        AudioRig rig;
        rig.audio->speak(QStringLiteral("A reply that goes on and on."));
        // 599 steps of 150 ms and one of 50 ms. The system voice is never finished in this test,
        // so silence cannot be what ends the mute.
        step(rig, 89900ms, 150ms);
        rig.audio->speak(QStringLiteral("And on."));
        QVERIFY(AudioTestAccess::isWakeMuted(*rig.audio));
        // The clock goes from 89.9 s to 90.1 s after the first speak. If the second speak, made at
        // 89.9 s, started the cap afresh, the wake phrase would still be muted here.
        step(rig, 200ms);
        QVERIFY(!AudioTestAccess::isWakeMuted(*rig.audio));
        QVERIFY(rig.audio->isSpeaking());
    }

    void twoSpeaksStartOnePollChain()
    {
        AudioRig rig;
        rig.audio->speak(QStringLiteral("One."));
        rig.advance(50ms);
        rig.audio->speak(QStringLiteral("Two."));
        // The second speak comes while the first one's poll is pending and joins that chain; a
        // chain of its own would make this 2.
        QCOMPARE(rig.clock.pendingCount(), 1);
    }

    void unmuteRestartsAnEnabledWakePhrase()
    {
        AudioRig rig;
        rig.audio->enableWakeWord();
        QTRY_COMPARE(rig.recognizer->taskCount(), 1);
        rig.audio->speak(QStringLiteral("Hello."));
        // Speech ends without any virtual time passing, so the mute is still on for the checks
        // that follow and its period of silence starts here.
        rig.systemVoice->finishAll();
        // Muted: the wake recogniser hears nothing and its results are not matched.
        const int appended = rig.recognizer->lastTask()->request()->appendedCount();
        rig.feed(3);
        QCOMPARE(rig.recognizer->lastTask()->request()->appendedCount(), appended);
        int triggers = 0;
        rig.audio->onTrigger([&triggers] { ++triggers; });
        rig.recognizer->sendPartial(QStringLiteral("hey zorvik"));
        QCOMPARE(triggers, 0);

        // The full 750 ms is the latest moment at which the mute can end after silence.
        step(rig, 750ms);
        QVERIFY(!AudioTestAccess::isWakeMuted(*rig.audio));
        // Unmuting starts a second recognition task instead of going on with the first, so nothing
        // heard around the speech is carried over.
        QCOMPARE(rig.recognizer->taskCount(), 2);
        QVERIFY(rig.recognizer->lastTask()->request() != nullptr);
        rig.feed(1);
        // The new request counts from zero, so the one buffer fed after the unmute is exactly what
        // it holds.
        QCOMPARE(rig.recognizer->lastTask()->request()->appendedCount(), 1);
    }
};

// A core application without a GUI is enough, but it is needed: the queued hand-overs run on its
// main thread's event loop, which QTRY_COMPARE and qWait turn.
QTEST_GUILESS_MAIN(SpeechChainTests)
#include "SpeechChainTests.moc"
