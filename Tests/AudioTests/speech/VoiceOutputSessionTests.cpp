// SPDX-License-Identifier: Apache-2.0

// The Linux voices in the headless session: clips and the system voice play into the null-sink speaker, whose
// monitor is recorded to prove that sound came out.
#include "ZorvikAudio/speech/linux/SinkClipOutput.h"
#include "ZorvikAudio/speech/linux/SpeechdSystemVoice.h"
#include "ZorvikKit/Log.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cmath>

namespace {

// Records the speaker's monitor as 16 kHz mono while alive.
class SpeakerRecording {
public:
    // Raw output has no header, so the samples begin at the first byte. If parec can't start,
    // nothing is ever read and loudest() stays at 0, which fails the checks for sound.
    SpeakerRecording()
    {
        process.start(QStringLiteral("parec"),
            {QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--rate=16000"),
                QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"), QStringLiteral("--raw")});
        process.waitForStarted();
    }
    ~SpeakerRecording()
    {
        // Waiting after the kill reaps the child, so the QProcess isn't destroyed while it still
        // runs.
        process.kill();
        process.waitForFinished();
    }

    // The loudest 100 ms window recorded so far, as RMS of full scale.
    double loudest()
    {
        // Each read returns only what is new, so it is added to all that came before. The result
        // therefore never falls between calls, which suits polling it with QTRY_VERIFY.
        samples += process.readAllStandardOutput();
        const auto* s = reinterpret_cast<const qint16*>(samples.constData());
        const qsizetype n = samples.size() / 2;
        double best = 0;
        // 1600 samples are 100 ms at 16 kHz, and windows overlap by half so that a short sound
        // isn't split between two. With less than one window recorded the result is 0.
        for (qsizetype start = 0; start + 1600 <= n; start += 800) {
            double sum = 0;
            for (qsizetype i = start; i < start + 1600; ++i)
                sum += double(s[i]) * s[i];
            best = std::max(best, std::sqrt(sum / 1600) / 32768.0);
        }
        return best;
    }

private:
    QProcess process;
    QByteArray samples;
};

// A WAV file of a tone: 16-bit PCM, `seconds` long.
QByteArray toneWav(double seconds, int rate = 22050)
{
    // One second at the default rate is 22050 frames, or 44100 bytes of data. The tone is a 440 Hz
    // sine at half of full scale, so its RMS is about 0.35.
    const int frames = int(seconds * rate);
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const auto s = qint16(std::lround(0.5 * 32767 * std::sin(2 * M_PI * 440 * i / double(rate))));
        data.append(reinterpret_cast<const char*>(&s), 2);
    }
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // The RIFF size counts all that follows it: 36 bytes of header plus the data, 44136 for one
    // second. The fmt fields are PCM, one channel, the rate, bytes per second, 2 bytes per frame
    // and 16 bits per sample.
    return "RIFF" + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(quint32(rate))
        + le32(quint32(rate * 2)) + le16(2) + le16(16) + "data" + le32(quint32(data.size())) + data;
}

} // namespace

// Plays real sound through the session's speaker and checks both the reported state and, where it
// matters, the recorded monitor. The waits are generous polls, because playback and speech run in
// real time outside the test's control.
class VoiceOutputSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void clipPlaysIntoTheSpeakerAndEndsOnce()
    {
        SpeakerRecording recording;
        SinkClipOutput output;
        // Atomic, so the end callback may come on another thread, and declared before the player,
        // so it is still alive when the player is destroyed.
        std::atomic<int> ends {0};
        auto player = output.makePlayer(toneWav(1.0), [&ends](ClipPlayer*) { ++ends; });
        QVERIFY(player);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(player->play());
        QVERIFY(player->isPlaying());
        QVERIFY(!player->play()); // a clip plays once
        QTRY_COMPARE_WITH_TIMEOUT(ends.load(), 1, 10000);
        // The end has to come when the second of tone has been played, not when it was handed
        // over; 50 ms of slack are allowed.
        QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!player->isPlaying());
        // Leaves time for a second end report, which the count below would reveal.
        QTest::qWait(300);
        QCOMPARE(ends.load(), 1);
        // The tone's RMS of about 0.35 leaves a wide margin over 0.1. Polling is needed because
        // the recorder's output arrives later, through the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(recording.loudest() > 0.1, 5000);
    }

    void stoppedClipReportsNoEnd()
    {
        SinkClipOutput output;
        std::atomic<int> ends {0};
        auto player = output.makePlayer(toneWav(2.0), [&ends](ClipPlayer*) { ++ends; });
        QVERIFY(player->play());
        QTest::qWait(200);
        player->stop();
        QVERIFY(!player->isPlaying());
        // The 2 s clip would have ended by itself within this wait, so an end report that the stop
        // failed to suppress would be counted.
        QTest::qWait(2500);
        QCOMPARE(ends.load(), 0);
        QVERIFY(!output.makePlayer(QByteArrayLiteral("<html>not audio</html>"), [](ClipPlayer*) {}));
    }

    void systemVoiceSpeaksIntoTheSpeaker()
    {
        SpeakerRecording recording;
        SpeechdSystemVoice voice(QLocale(QLocale::English, QLocale::UnitedStates));
        voice.speak(QStringLiteral("Hello. This is the system voice of the assistant."));
        QVERIFY(voice.isSpeaking());
        QTRY_VERIFY_WITH_TIMEOUT(recording.loudest() > 0.02, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!voice.isSpeaking(), 60000);
    }

    // The 100000 letters become 20000 words, far more than can be spoken in the 1.5 s wait, so the
    // voice is surely still on the first text when it is stopped. The last wait shows that the
    // queued text doesn't start afterwards.
    void systemVoiceQueuesTextsAndStopsAtOnce()
    {
        SpeechdSystemVoice voice(QLocale(QLocale::English, QLocale::UnitedStates));
        // A very long text followed by another: the stop drops both, and the voice is quiet at once.
        voice.speak(QString(100000, u'a').replace(QStringLiteral("aaaaa"), QStringLiteral("word ")));
        voice.speak(QStringLiteral("Never said."));
        QTest::qWait(1500);
        QVERIFY(voice.isSpeaking());
        voice.stop();
        QVERIFY(!voice.isSpeaking());
        QTest::qWait(1000);
        QVERIFY(!voice.isSpeaking());
    }

    void unreachableSpeechServiceLeavesNothingSpeaking()
    {
        // Set before the voice is created, so that its connection goes to a socket that doesn't
        // exist. The inner scope destroys the voice before the variable is removed again.
        qputenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock");
        Log::Capture log;
        {
            SpeechdSystemVoice voice(QLocale(QLocale::English, QLocale::UnitedStates), 3000);
            voice.speak(QStringLiteral("Nobody hears this."));
            QTRY_VERIFY_WITH_TIMEOUT(!voice.isSpeaking(), 60000);
        }
        qunsetenv("SPEECHD_ADDRESS");
        // The failure must also leave a trace: at least one log line with this prefix.
        QVERIFY2(!log.linesStartingWith(QStringLiteral("[ZorvikAudio] system voice")).isEmpty(),
            qPrintable(log.lines().join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(VoiceOutputSessionTests)
#include "VoiceOutputSessionTests.moc"
