// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeClipOutput.h"
#include "Support/Audio/FakeProxyServer.h"
#include "ZorvikAudio/speech/RemoteVoice.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <mutex>

using namespace std::chrono_literals;

namespace {

// Collects the texts given to the fallback. The lock is there because the callback need not run on
// the test's thread.
struct HandOvers {
    std::mutex lock;
    QStringList texts;

    // Holds a plain pointer to this object, which must therefore outlive the voice that keeps the
    // callback.
    RemoteVoice::Fallback callback()
    {
        return [this](const QString& text) {
            std::lock_guard guard(lock);
            texts.append(text);
        };
    }
    QStringList snapshot()
    {
        std::lock_guard guard(lock);
        return texts;
    }
};

// Starts from an empty environment, so variables set on the machine running the tests have no
// influence. A null value leaves the variable out, while an empty string sets it to empty, a
// difference the credential rows depend on.
QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> values)
{
    QProcessEnvironment env;
    for (const auto& [name, value] : values)
        if (value)
            env.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return env;
}

// A voice configured for the fake proxy.
struct Rig {
    explicit Rig(QString voiceName = {})
    {
        // Built directly and not through fromEnvironment, so the tests using the rig do not depend
        // on the address rules that configuration() checks.
        RemoteVoice::Config config {QUrl(server.url().toString() + QStringLiteral("/v1/speech")),
            QStringLiteral("secret-token"), std::move(voiceName)};
        voice = RemoteVoice::create(config, output, clock);
    }

    ManualClock clock;
    FakeProxyServer server;
    std::shared_ptr<FakeClipOutput> output = std::make_shared<FakeClipOutput>();
    HandOvers handOvers;
    // Declared last and so destroyed first, while the clock, the server and the collector that it
    // or its callbacks use still exist.
    std::shared_ptr<RemoteVoice> voice;
};

} // namespace

// Speech runs here from the environment settings to a real HTTP exchange with a local fake proxy
// and on to a fake player. Time is a manual clock, so the request timeout passes without waiting.
// Tests that expect an answer poll with QTRY, because the network needs the event loop; tests that
// expect silence wait a short real time instead.
class RemoteVoiceTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty url column means that no configuration comes out. Missing settings are passed over
    // silently, but an address refused for its scheme or host leaves a log line, as the last
    // column says.
    void configuration_data()
    {
        QTest::addColumn<QProcessEnvironment>("env");
        QTest::addColumn<QString>("url"); // empty: not configured
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<bool>("logged");

        QTest::newRow("no address") << environment({{"HALVO_TOKEN", "t"}}) << QString() << QString() << QString()
                                    << false;
        QTest::newRow("address but no credential") << environment({{"HALVO_PROXY_URL", "https://tts.example"}})
                                                   << QString() << QString() << QString() << false;
        QTest::newRow("both credentials: HALVO_TOKEN wins") << environment(
            {{"HALVO_PROXY_URL", "https://tts.example"}, {"HALVO_TOKEN", "primary"}, {"ANTHROPIC_API_KEY", "other"}})
                                                            << "https://tts.example/v1/speech"
                                                            << "primary" << QString() << false;
        // An empty variable counts as not set, so the second credential is used, with its blanks
        // trimmed.
        QTest::newRow("empty HALVO_TOKEN falls back to the other key") << environment(
            {{"HALVO_PROXY_URL", "https://tts.example"}, {"HALVO_TOKEN", ""}, {"ANTHROPIC_API_KEY", " other "}})
                                                                       << "https://tts.example/v1/speech"
                                                                       << "other" << QString() << false;
        // The choice is made before trimming. Two blanks are not empty, so this variable wins,
        // then trims to nothing, and there is no second look at the other key: the result is no
        // configuration.
        QTest::newRow("blank HALVO_TOKEN is chosen and trims to nothing")
            << environment(
                   {{"HALVO_PROXY_URL", "https://tts.example"}, {"HALVO_TOKEN", "  "}, {"ANTHROPIC_API_KEY", "other"}})
            << QString() << QString() << QString() << false;
        // Outer blanks go first, then both slashes, and only then is the fixed path added, giving
        // /base/v1/speech. Trimming in the other order would leave the slashes hidden behind the
        // blank.
        QTest::newRow("trailing slashes go, voice is trimmed")
            << environment({{"HALVO_PROXY_URL", " https://tts.example/base// "}, {"HALVO_TOKEN", "t"},
                   {"HALVO_PROXY_VOICE_NAME", " nova "}})
            << "https://tts.example/base/v1/speech"
            << "t"
            << "nova" << false;
        // Plain http is accepted for the machine itself, where the credential does not cross a
        // network unencrypted.
        QTest::newRow("loopback over plain http")
            << environment({{"HALVO_PROXY_URL", "http://127.0.0.1:9000"}, {"HALVO_TOKEN", "t"}})
            << "http://127.0.0.1:9000/v1/speech"
            << "t" << QString() << false;
        QTest::newRow("localhost over plain http")
            << environment({{"HALVO_PROXY_URL", "http://localhost:9000/"}, {"HALVO_TOKEN", "t"}})
            << "http://localhost:9000/v1/speech"
            << "t" << QString() << false;
        QTest::newRow("IPv6 loopback over plain http")
            << environment({{"HALVO_PROXY_URL", "http://[::1]:9000"}, {"HALVO_TOKEN", "t"}})
            << "http://[::1]:9000/v1/speech"
            << "t" << QString() << false;
        QTest::newRow("a remote host over plain http is refused")
            << environment({{"HALVO_PROXY_URL", "http://tts.example"}, {"HALVO_TOKEN", "t"}}) << QString() << QString()
            << QString() << true;
        // The name merely begins with the loopback address and belongs to an ordinary domain. The
        // whole host has to be compared; a prefix test would accept it.
        QTest::newRow("a host that only looks local is refused")
            << environment({{"HALVO_PROXY_URL", "http://127.0.0.1.evil.example"}, {"HALVO_TOKEN", "t"}}) << QString()
            << QString() << QString() << true;
        QTest::newRow("other schemes are refused")
            << environment({{"HALVO_PROXY_URL", "ftp://tts.example"}, {"HALVO_TOKEN", "t"}}) << QString() << QString()
            << QString() << true;
        // The blank in the host makes the URL invalid. This counts as not configured and, unlike a
        // refused scheme, is not logged.
        QTest::newRow("an address that does not parse")
            << environment({{"HALVO_PROXY_URL", "https://tts example"}, {"HALVO_TOKEN", "t"}}) << QString() << QString()
            << QString() << false;
    }

    void configuration()
    {
        QFETCH(QProcessEnvironment, env);
        QFETCH(QString, url);
        QFETCH(QString, token);
        QFETCH(QString, voice);
        QFETCH(bool, logged);

        // Has to exist before the configuration is read, or the line about a refused address would
        // be missed.
        Log::Capture log;
        const auto config = RemoteVoice::Config::fromEnvironment(env);
        QCOMPARE(config.has_value(), !url.isEmpty());
        if (config) {
            QCOMPARE(config->speechURL.toString(), url);
            QCOMPARE(config->token, token);
            QCOMPARE(config->voice, voice);
        }
        QCOMPARE(!log.linesStartingWith(QStringLiteral("[ZorvikAudio] speech proxy off")).isEmpty(), logged);
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(QStringLiteral("secret")), "the credential is never logged");
    }

    // Two ways to pass: a content type that says audio or octet stream, whatever the bytes are, or
    // else bytes that begin like an MP3, with an ID3 tag or a frame sync.
    void audioTest_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<bool>("audio");

        QTest::newRow("audio type, any bytes") << QByteArray("<html>") << "audio/mpeg" << true;
        // Parameters after the semicolon do not disturb the match on the type.
        QTest::newRow("octet stream") << QByteArray("xx") << "application/octet-stream; charset=x" << true;
        QTest::newRow("text with an ID3 tag") << QByteArray("ID3\x04") << "text/plain" << true;
        QTest::newRow("text with a frame sync") << QByteArray("\xFF\xFB\x90", 3) << "text/plain" << true;
        // A frame sync is eleven set bits: 0xFF and the top three of the next byte. 0xE0 is 1110
        // 0000 and just passes; 0xDF in the next row is 1101 1111 and lacks the third bit. The
        // size is given because the literal contains a zero byte, where a length count would stop.
        QTest::newRow("frame sync lowest second byte") << QByteArray("\xFF\xE0\x00", 3) << "" << true;
        QTest::newRow("0xFF without the sync bits") << QByteArray("\xFF\xDF\x00", 3) << "" << false;
        // The sync bits are there, but two bytes are too few to be judged as audio by content.
        QTest::newRow("two bytes, not audio type") << QByteArray("\xFF\xFB", 2) << "text/plain" << false;
        QTest::newRow("json error") << QByteArray("{\"error\":1}") << "application/json" << false;
        // The tag is matched with its exact case.
        QTest::newRow("id3 in lower case") << QByteArray("id3...") << "" << false;
    }

    void audioTest()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, contentType);
        QFETCH(bool, audio);
        QCOMPARE(RemoteVoice::looksLikeAudio(body, contentType), audio);
    }

    // Without a voice name the key is left out of the body altogether, not sent empty.
    void requestCarriesTheCredentialAndTheText_data()
    {
        QTest::addColumn<QString>("voiceName");
        QTest::addColumn<QByteArray>("expectedBody");
        QTest::newRow("no voice") << QString() << QByteArray(R"({"input":"Hello there."})");
        QTest::newRow("with voice") << QStringLiteral("nova")
                                    << QByteArray(R"({"input":"Hello there.","voice":"nova"})");
    }

    void requestCarriesTheCredentialAndTheText()
    {
        QFETCH(QString, voiceName);
        QFETCH(QByteArray, expectedBody);
        Rig rig(voiceName);
        rig.voice->speak(QStringLiteral("  Hello there.\n"), rig.handOvers.callback());
        QVERIFY(rig.voice->isSpeaking());
        // This is the fake proxy's answer when a test sets no response.
        QTRY_COMPARE(rig.output->started(), QByteArrayList {"ID3 fake mp3"});

        const auto requests = rig.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method, QByteArray("POST"));
        QCOMPARE(requests[0].path, QByteArray("/v1/speech"));
        QCOMPARE(requests[0].headers.value("x-api-key"), QByteArray("secret-token"));
        QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
        // Compared as parsed JSON, so the order of keys and the spacing do not matter.
        QCOMPARE(QJsonDocument::fromJson(requests[0].body), QJsonDocument::fromJson(expectedBody));
        // The body must be compact JSON; an indented document would contain line breaks.
        QVERIFY(!requests[0].body.contains('\n'));

        // The voice counts as speaking from speak() until the clip ends, not merely while the
        // request is open.
        QVERIFY(rig.voice->isSpeaking());
        QVERIFY(rig.output->finish("ID3 fake mp3"));
        QTRY_VERIFY(!rig.voice->isSpeaking());
        QVERIFY(rig.handOvers.snapshot().isEmpty());
    }

    // Rows that do not play must hand the text over. The error and redirect rows carry an audio
    // type and an ID3 body on purpose, so it is the status that rejects them.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("played");

        QTest::newRow("audio type in any case") << 200 << QByteArray("Audio/MPEG") << QByteArray("whatever") << true;
        QTest::newRow("text type with ID3") << 200 << QByteArray("text/plain") << QByteArray("ID3abc") << true;
        // The second escape ends before the x, which is no hexadecimal digit, so the body is five
        // bytes and starts with a valid sync.
        QTest::newRow("text type with a frame sync")
            << 200 << QByteArray("text/plain") << QByteArray("\xFF\xF3xyz") << true;
        QTest::newRow("no type, two bytes") << 200 << QByteArray() << QByteArray("ab") << false;
        QTest::newRow("json body") << 200 << QByteArray("application/json") << QByteArray("{}") << false;
        // Type and status look fine, but there is no body to play.
        QTest::newRow("204") << 204 << QByteArray("audio/mpeg") << QByteArray() << false;
        QTest::newRow("401") << 401 << QByteArray("audio/mpeg") << QByteArray("ID3") << false;
        QTest::newRow("500") << 500 << QByteArray("audio/mpeg") << QByteArray("ID3") << false;
        QTest::newRow("redirect is not followed") << 302 << QByteArray("audio/mpeg") << QByteArray("ID3") << false;
        // Passes the check on type and content and fails only in the player, which must lead to
        // the same hand-over.
        QTest::newRow("audio that cannot be decoded")
            << 200 << QByteArray("audio/mpeg") << FakeClipOutput::undecodable() << false;
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, played);

        Rig rig;
        rig.server.setResponse({status, contentType, body, false});
        rig.voice->speak(QStringLiteral("Say this."), rig.handOvers.callback());
        if (played) {
            QTRY_COMPARE(rig.output->started(), QByteArrayList {body});
        } else {
            QTRY_COMPARE(rig.handOvers.snapshot(), QStringList {QStringLiteral("Say this.")});
            QVERIFY(rig.output->started().isEmpty());
        }
        // One flag serves both outcomes: a started clip is never finished here, so the voice is
        // still speaking, while after a hand-over it is idle.
        QTRY_COMPARE(rig.voice->isSpeaking(), played);
    }

    // The audio is good but the player declines to start it. The text must still be heard, so it
    // goes to the fallback and the voice becomes idle.
    void playerThatWillNotStartHandsOver()
    {
        Rig rig;
        rig.output->setRefusePlay(true);
        rig.voice->speak(QStringLiteral("Say this."), rig.handOvers.callback());
        QTRY_COMPARE(rig.handOvers.snapshot(), QStringList {QStringLiteral("Say this.")});
        QVERIFY(!rig.voice->isSpeaking());
    }

    void proxyThatHangsTimesOut()
    {
        Rig rig;
        // The last field makes the server take the request and leave it unanswered.
        rig.server.setResponse({200, {}, {}, true});
        rig.voice->speak(QStringLiteral("Say this."), rig.handOvers.callback());
        // Waits until the request has arrived, so that it is really pending when the clock moves.
        QTRY_COMPARE(rig.server.requests().size(), 1);
        // The limit is 30 seconds: at 29 the voice must still be waiting, and one more second
        // triggers the hand-over.
        rig.clock.advance(29s);
        QTest::qWait(50);
        QVERIFY(rig.handOvers.snapshot().isEmpty());
        QVERIFY(rig.voice->isSpeaking());
        rig.clock.advance(1s);
        QTRY_COMPARE(rig.handOvers.snapshot(), QStringList {QStringLiteral("Say this.")});
        QVERIFY(!rig.voice->isSpeaking());
    }

    void stopWhilePendingEndsSilently()
    {
        Rig rig;
        rig.server.setResponse({200, {}, {}, true});
        rig.voice->speak(QStringLiteral("Say this."), rig.handOvers.callback());
        QTRY_COMPARE(rig.server.requests().size(), 1);
        rig.voice->stop();
        QVERIFY(!rig.voice->isSpeaking());
        // Well past the 30-second limit, to show that the timeout of a stopped request no longer
        // hands anything over.
        rig.clock.advance(60s);
        QTest::qWait(50);
        QVERIFY(rig.handOvers.snapshot().isEmpty());
        QVERIFY(rig.output->started().isEmpty());
    }

    void onlyTheLatestOfTwoRequestsPlays()
    {
        Rig rig;
        rig.server.setResponse({200, "audio/mpeg", "ID3 one", true});
        rig.voice->speak(QStringLiteral("First."), rig.handOvers.callback());
        QTRY_COMPARE(rig.server.requests().size(), 1);
        // Set only after the first request has arrived; otherwise that one could get the second
        // answer.
        rig.server.setResponse({200, "audio/mpeg", "ID3 two", false});
        rig.voice->speak(QStringLiteral("Second."), rig.handOvers.callback());
        QTRY_COMPARE(rig.output->started(), QByteArrayList {"ID3 two"});
        // Takes the clock past the first request's timeout. A superseded request must not hand
        // over "First." while or after the second one is spoken.
        rig.clock.advance(60s);
        QTest::qWait(50);
        QVERIFY(rig.handOvers.snapshot().isEmpty());
        QCOMPARE(rig.output->started(), QByteArrayList {"ID3 two"});
    }

    // Here speak() does not silence the old clip, unlike the voice in BridgeVoiceTests: the change
    // happens when the new audio can start, which avoids a pause while the proxy works.
    void newAudioReplacesWhatStillPlays()
    {
        Rig rig;
        rig.server.setResponse({200, "audio/mpeg", "ID3 one", false});
        rig.voice->speak(QStringLiteral("First."), rig.handOvers.callback());
        QTRY_COMPARE(rig.output->playing(), QByteArrayList {"ID3 one"});
        // The fifth field holds this answer back until release() is called, leaving time to look
        // at the player in between.
        rig.server.setResponse({200, "audio/mpeg", "ID3 two", false, true});
        rig.voice->speak(QStringLiteral("Second."), rig.handOvers.callback());
        // The earlier clip plays on until the new audio is in, then gives way.
        QTRY_COMPARE(rig.server.requests().size(), 2);
        QCOMPARE(rig.output->playing(), QByteArrayList {"ID3 one"});
        rig.server.release();
        QTRY_COMPARE(rig.output->playing(), QByteArrayList {"ID3 two"});
    }

    void unconfiguredHandsEverythingOver()
    {
        auto output = std::make_shared<FakeClipOutput>();
        HandOvers handOvers;
        auto voice = RemoteVoice::create(std::nullopt, output);
        QVERIFY(!voice->config());
        // Without a configuration there is no request, and the trimmed text is handed over before
        // speak() returns, so the check below need not wait. The blank text on the next line
        // yields no hand-over at all.
        voice->speak(QStringLiteral(" Hi. "), handOvers.callback());
        voice->speak(QStringLiteral("   "), handOvers.callback());
        QCOMPARE(handOvers.snapshot(), QStringList {QStringLiteral("Hi.")});
        voice->stop();
        QVERIFY(!voice->isSpeaking());
    }

    void unreachableProxyHandsOver()
    {
        ManualClock clock;
        auto output = std::make_shared<FakeClipOutput>();
        HandOvers handOvers;
        QUrl closed;
        {
            // Lives just long enough to supply an address. When the block ends the server is gone
            // and nothing answers at that address.
            FakeProxyServer gone;
            closed = gone.url();
        }
        auto voice
            = RemoteVoice::create(RemoteVoice::Config {QUrl(closed.toString() + "/v1/speech"), "t", {}}, output, clock);
        voice->speak(QStringLiteral("Say this."), handOvers.callback());
        // The clock is never advanced, so it is the failed connection and not the timeout that
        // causes the hand-over.
        QTRY_COMPARE(handOvers.snapshot(), QStringList {QStringLiteral("Say this.")});
    }
};

QTEST_GUILESS_MAIN(RemoteVoiceTests)
#include "RemoteVoiceTests.moc"
