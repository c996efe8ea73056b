// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeRealtimeServer.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/realtime/linux/LinuxRealtimeBackends.h"
#include "ZorvikAudio/realtime/linux/StreamingPlayer.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/SerialQueue.h"

#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// What the null-sink speaker plays, recorded from its monitor at 24 kHz mono.
class SpeakerRecording {
public:
    // The handler is connected before the process starts, so no output is missed. Raw output has
    // no header, so the bytes can be read directly as 16-bit samples, given a little-endian host.
    SpeakerRecording()
    {
        QObject::connect(
            &parec, &QProcess::readyReadStandardOutput, [this] { bytes += parec.readAllStandardOutput(); });
        parec.start(QStringLiteral("parec"),
            {QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--raw"),
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=24000"), QStringLiteral("--channels=1"),
                QStringLiteral("--latency-msec=20")});
    }
    // parec records until it is killed. It has to be finished here because bytes is declared after
    // parec and so destroyed before it, while the output handler still writes to bytes.
    ~SpeakerRecording()
    {
        parec.kill();
        parec.waitForFinished();
    }

    bool waitUntilRecording()
    {
        // 4800 bytes are a tenth of a second at 24 kHz. Tests wait for this before they play
        // anything, otherwise the start of the sound could be missing from the recording.
        return QTest::qWaitFor([this] { return bytes.size() > 4800; }, 5000);
    }
    qsizetype size() const { return bytes.size() / 2; }

    // RMS of each 20 ms window from sample `from` on.
    std::vector<double> levels(qsizetype from = 0) const
    {
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        std::vector<double> out;
        // A window is 480 samples, 20 ms at 24 kHz. An incomplete window at the end is left out,
        // and a start beyond the recording gives an empty list.
        for (qsizetype start = from; start + 480 <= size(); start += 480) {
            double sum = 0;
            for (qsizetype i = start; i < start + 480; ++i)
                sum += double(s[i]) * s[i];
            // Scaled to full scale, so a sine with a peak of 0.5 gives 0.5 / sqrt(2), about 0.354.
            out.push_back(std::sqrt(sum / 480) / 32768.0);
        }
        return out;
    }

    // Sign changes per second over the loud part.
    double loudCrossingsPerSecond() const
    {
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        qsizetype crossings = 0;
        qsizetype loud = 0;
        for (qsizetype start = 0; start + 480 <= size(); start += 480) {
            double sum = 0;
            for (qsizetype i = start; i < start + 480; ++i)
                sum += double(s[i]) * s[i];
            // Silence and faded edges would distort the rate, so windows below 0.2 are skipped.
            // The test tone at 0.354 is well above that.
            if (std::sqrt(sum / 480) / 32768.0 < 0.2)
                continue;
            ++loud;
            // Pairs are compared within a window, so a change right at its border is not counted.
            // That takes 1 in 480 pairs, about 2 of the 880 crossings per second of a 440 Hz tone,
            // which the tests' tolerance of 20 covers.
            for (qsizetype i = start + 1; i < start + 480; ++i)
                crossings += (s[i - 1] < 0) != (s[i] < 0);
        }
        // Each loud window stands for 0.02 s. With no loud window the result is 0 instead of a
        // division by zero.
        return loud ? double(crossings) / (double(loud) * 0.02) : 0;
    }

private:
    QProcess parec;
    QByteArray bytes;
};

std::vector<float> tone(double seconds, double rate, double frequency = 440, float amplitude = 0.5f)
{
    // The length is cut to whole samples, and the wave starts at phase zero: 0.5 s at 48 kHz gives
    // 24000 samples.
    std::vector<float> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / rate));
    return samples;
}

// Applied to levels(), the count is a duration in steps of 20 ms: one second of tone gives about
// 50.
int countAbove(const std::vector<double>& levels, double threshold)
{
    return int(std::count_if(levels.begin(), levels.end(), [threshold](double level) { return level > threshold; }));
}

// A realtime session on the desktop's own audio: the virtual microphone and the null-sink speaker.
struct LiveSession {
    explicit LiveSession(const FakeRealtimeServer& server)
        : voice(RealtimeVoice::create(LinuxRealtimeBackends::make({QByteArray("vmic"), std::nullopt})))
    {
        // Set before start(), so the first reported states are not missed. The list is guarded by
        // a lock because the handler may run on a thread other than the test's.
        voice->setOnState([this](const QString& state) {
            std::lock_guard guard(lock);
            states.append(state);
        });
        // The final false selects voice detection, so the microphone streams without a key being
        // pressed.
        voice->start({server.url(), QStringLiteral("ek_live"), QStringLiteral("gpt-realtime"), QStringLiteral("marin"),
                         QString()},
            false);
    }
    // Stopping happens in the destructor's body, while lock and states still exist, because the
    // state handler uses both.
    ~LiveSession() { voice->stop(); }

    bool reported(const QString& state) const
    {
        std::lock_guard guard(lock);
        return states.contains(state);
    }

    std::shared_ptr<RealtimeVoice> voice;
    // Mutable because reported() is const and still has to lock.
    mutable std::mutex lock;
    QStringList states;
};

// Every microphone sample the server received, in order.
std::vector<float> receivedMicrophone(const FakeRealtimeServer& server)
{
    std::vector<float> samples;
    for (const QJsonObject& event : server.eventsOfType("input_audio_buffer.append")) {
        const QByteArray bytes = QByteArray::fromBase64(event.value("audio").toString().toLatin1());
        // Each event is decoded by itself, so a sample must not be split across two events; a
        // single byte at the end would be ignored. The conversion is independent of the host's
        // byte order.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            samples.push_back(float(qFromLittleEndian<qint16>(bytes.constData() + i)) / 32768.0f);
    }
    return samples;
}

// A voice-like test sound at 16 kHz: a rising sweep whose loudness wavers, starting at once.
std::vector<float> sweep(double seconds)
{
    constexpr double rate = 16000;
    std::vector<float> samples(std::size_t(seconds * rate));
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        // The frequency climbs from 200 to 3000 Hz. Adding up the phase step by step keeps the
        // wave continuous and gives the intended frequency at each moment, which sin(2 pi f t)
        // with a changing f would not.
        phase += 2 * M_PI * (200 + 2800 * t / seconds) / rate;
        // The loudness swings between 0.10 and 0.40 three times a second. It begins at 0.25, so
        // the start can be found by level, and it never comes near clipping.
        samples[i] = float((0.25 + 0.15 * std::sin(2 * M_PI * 3 * t)) * std::sin(phase));
    }
    return samples;
}

// The best normalised correlation of `source` with `heard` for lags within `window` of `around`.
double bestCorrelation(
    const std::vector<float>& source, const std::vector<float>& heard, qsizetype around, qsizetype window)
{
    // The lowest value a correlation can have, returned as well when the source does not fit into
    // the heard audio at any lag.
    double best = -1;
    double sourceEnergy = 0;
    for (const float s : source)
        sourceEnergy += double(s) * s;
    for (qsizetype lag = std::max<qsizetype>(0, around - window); lag <= around + window; ++lag) {
        // The whole source has to fit behind the lag. Larger lags leave even less room, so the
        // search can end here.
        if (lag + qsizetype(source.size()) > qsizetype(heard.size()))
            break;
        double dot = 0;
        double heardEnergy = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            const double h = heard[std::size_t(lag) + i];
            dot += source[i] * h;
            heardEnergy += h * h;
        }
        // A silent stretch has no energy and would divide by zero. Dividing by both energies makes
        // the result independent of volume: 1 is the same shape at any gain.
        if (heardEnergy > 0)
            best = std::max(best, dot / std::sqrt(sourceEnergy * heardEnergy));
    }
    return best;
}

} // namespace

// These tests use the desktop's real audio server and run in real time. They need the devices
// vmic, micfeed and speaker as well as the programs parec and paplay; only the service is faked.
// Limits are therefore ranges, not exact values, wherever sound is measured.
class RealtimeVoiceSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aWavPlayedIntoTheMicrophoneReachesTheServiceAt24kHz_data()
    {
        QTest::addColumn<std::optional<QString>>("aec");
        QTest::newRow("plain") << std::optional<QString>();
        QTest::newRow("echo cancellation on") << std::optional<QString>("1");
    }

    void aWavPlayedIntoTheMicrophoneReachesTheServiceAt24kHz()
    {
        QFETCH(std::optional<QString>, aec);
        // Set before the session is created, so the session starts under the wanted setting.
        Env::Override env {{QStringLiteral("HALVO_REALTIME_AEC"), aec}};
        FakeRealtimeServer server;
        LiveSession session(server);
        QTRY_VERIFY_WITH_TIMEOUT(session.reported(QStringLiteral("listening")), 10000);
        // The device delivers a moment after it starts; play once the (silent) stream flows.
        QTRY_VERIFY_WITH_TIMEOUT(server.count("input_audio_buffer.append") >= 5, 10000);

        const std::vector<float> source = sweep(1.5);
        // Scaling by 32767 keeps even full scale within 16 bits.
        std::vector<qint16> pcm(source.size());
        for (std::size_t i = 0; i < source.size(); ++i)
            pcm[i] = qint16(std::lround(source[i] * 32767));
        QTemporaryFile wav(QDir::tempPath() + QStringLiteral("/sweep-XXXXXX.wav"));
        QVERIFY(wav.open());
        wav.write(Audio::wavData(pcm, 16000, 1));
        // paplay opens the file by its name, so buffered data has to be written out first.
        wav.flush();
        QProcess paplay;
        paplay.start(QStringLiteral("paplay"), {QStringLiteral("-d"), QStringLiteral("micfeed"), wav.fileName()});
        QVERIFY(paplay.waitForStarted());
        // This wait keeps the event loop running while the sound plays, so events go on being
        // handled in the meantime.
        QTRY_VERIFY_WITH_TIMEOUT(paplay.state() == QProcess::NotRunning, 10000);
        QCOMPARE(paplay.exitCode(), 0);

        // The whole sweep, at 24 kHz: about 36000 samples above a whisper.
        const auto loudSamples = [&server] {
            const std::vector<float> heard = receivedMicrophone(server);
            return std::count_if(heard.begin(), heard.end(), [](float s) { return std::abs(s) > 0.05f; });
        };
        // 1.5 s at 24 kHz are 36000 samples, but those near the zero crossings fall under 0.05.
        // The limit of 30000 allows for them.
        QTRY_VERIFY_WITH_TIMEOUT(loudSamples() > 30000, 10000);
        // The limit can be reached shortly before the sweep ends, so the rest gets time to arrive.
        QTest::qWait(300);
        const std::vector<float> heard = receivedMicrophone(server);
        const auto onset = std::find_if(heard.begin(), heard.end(), [](float s) { return std::abs(s) > 0.02f; });
        QVERIFY(onset != heard.end());
        // The reverse iterator's base() points just past the last loud sample, so the distance
        // from the onset is the full length of the sound.
        const auto lastLoud = std::find_if(heard.rbegin(), heard.rend(), [](float s) { return std::abs(s) > 0.02f; });
        const double seconds = double(std::distance(onset, lastLoud.base())) / 24000;
        // A tolerance of 0.05 s is 1200 samples. A missing or repeated tenth of a second would
        // change the length by more than that.
        QVERIFY2(std::abs(seconds - 1.5) < 0.05, qPrintable(QString::number(seconds)));

        // Back at the source's rate, the microphone's audio is the sweep.
        Resampler back(24000, 16000);
        std::vector<float> heardAt16k;
        back.process(heard.data(), heard.size(), heardAt16k);
        // Fetches what the resampler still holds back, so the end of the sweep is not cut off.
        back.finish(heardAt16k);
        // Translates the onset into the lower rate: position 12000 at 24 kHz becomes 8000 at 16
        // kHz.
        const qsizetype start = qsizetype(double(std::distance(heard.begin(), onset)) * 16000 / 24000);
        // The search covers 400 samples, or 25 ms, on either side, because the onset is found by
        // level and resampling may shift it a little.
        const double correlation = bestCorrelation(source, heardAt16k, start, 400);
        QVERIFY2(correlation >= 0.9, qPrintable(QString::number(correlation)));
    }

    void theServiceVoiceComesOutOfTheSpeaker()
    {
        FakeRealtimeServer server;
        LiveSession session(server);
        QTRY_VERIFY_WITH_TIMEOUT(session.reported(QStringLiteral("listening")), 10000);
        QTRY_VERIFY(server.isClientConnected());
        // Started before the tone is sent, so the recording holds all of it.
        SpeakerRecording recording;
        QVERIFY(recording.waitUntilRecording());

        // One second of 440 Hz at 24 kHz, in deltas of 100 ms, as fast as the server can send them.
        const auto sendTone = [&server](double seconds, double frequency) {
            const std::vector<float> wave = tone(seconds, 24000, frequency);
            // 2400 samples per delta; one second makes ten deltas, and the minimum below handles a
            // shorter last one.
            for (std::size_t at = 0; at < wave.size(); at += 2400) {
                QByteArray bytes;
                for (std::size_t i = at; i < std::min(at + 2400, wave.size()); ++i) {
                    const auto sample = qint16(std::lround(wave[i] * 32767));
                    bytes.append(reinterpret_cast<const char*>(&sample), 2);
                }
                server.sendEvent(
                    {{"type", "response.output_audio.delta"}, {"delta", QString::fromLatin1(bytes.toBase64())}});
            }
        };
        server.sendEvent({{"type", "response.created"}});
        sendTone(1.0, 440);
        server.sendEvent({{"type", "response.output_audio.done"}});
        // Sent right behind the audio, long before one second can have been played. The
        // measurements below show that the end of the response does not cut off queued sound.
        server.sendEvent({{"type", "response.done"}});
        QTRY_VERIFY(session.reported(QStringLiteral("speaking")));
        QTRY_VERIFY_WITH_TIMEOUT(countAbove(recording.levels(), 0.2) >= 45, 5000);
        // Gives surplus sound time to appear. Without the pause, the upper limit below could pass
        // merely because the recording was read too early.
        QTest::qWait(400);
        const std::vector<double> levels = recording.levels();
        const int loud = countAbove(levels, 0.2);
        // One second is 50 windows. The lower limit allows for partly filled windows at the edges
        // and catches gaps; the upper one catches repeated audio.
        QVERIFY2(loud >= 45 && loud <= 52, qPrintable(QString::number(loud)));
        const double peak = *std::max_element(levels.begin(), levels.end());
        QVERIFY2(std::abs(peak - 0.354) < 0.03, qPrintable(QString::number(peak)));
        const double crossings = recording.loudCrossingsPerSecond();
        // A sine changes sign twice per cycle, so 440 Hz gives 880. A wrong playback rate would
        // shift this figure.
        QVERIFY2(std::abs(crossings - 880) < 20, qPrintable(QString::number(crossings)));

        // A barge-in cuts a long answer short.
        server.sendEvent({{"type", "response.created"}});
        sendTone(4.0, 440);
        // Levels are read from here on, so the first tone does not count towards the second.
        const qsizetype before = recording.size();
        // 0.2 s of the four seconds have been heard, so most of the answer is still waiting when
        // it is silenced.
        QTRY_VERIFY_WITH_TIMEOUT(countAbove(recording.levels(before), 0.2) >= 10, 5000);
        session.voice->silence();
        // This response has had no done event, so silencing it also cancels it at the service. The
        // first response had ended and adds no cancel.
        QTRY_COMPARE(server.count("response.cancel"), 1);
        const qsizetype silencedAt = recording.size();
        QTest::qWait(600);
        const std::vector<double> after = recording.levels(silencedAt);
        // Sound already on its way may last up to ten windows, 200 ms. The lower threshold of 0.05
        // also catches sound that is merely quieter.
        QVERIFY2(countAbove(after, 0.05) <= 10, qPrintable(QString::number(countAbove(after, 0.05))));
    }

    void theSpeakerPlaysWhatItIsGiven()
    {
        // Calls to the player are made on this queue. sync() waits for the block, so the locals it
        // captures by reference can be read afterwards.
        SerialQueue queue(QStringLiteral("test.realtime.audio"));
        StreamingPlayer player;
        // Atomic because the played handler may run on another thread while the test polls the
        // count.
        std::atomic<std::size_t> played {0};
        double rate = 0;
        std::optional<QString> failure;
        SpeakerRecording recording;
        QVERIFY(recording.waitUntilRecording());
        queue.sync([&] {
            // Installed before start(), so the first samples are counted too.
            player.setPlayedHandler([&played](const float*, std::size_t count) { played += count; });
            rate = player.outputRate();
            failure = player.start(rate);
            // In pieces, as the session hands them over.
            const std::vector<float> second = tone(1.0, rate);
            for (std::size_t at = 0; at < second.size(); at += 4800)
                player.enqueue(std::vector<float>(second.begin() + std::ptrdiff_t(at),
                    second.begin() + std::ptrdiff_t(std::min(at + 4800, second.size()))));
        });
        QCOMPARE(rate, 48000.0);
        QCOMPARE(failure, std::nullopt);
        // The count has to match exactly: 48000 samples went in, and each must be reported as
        // played once.
        QTRY_COMPARE_WITH_TIMEOUT(played.load(), std::size_t(48000), 5000);
        // Samples may be reported as played before they have come through the monitor. Stopping at
        // once could cut the end off the recording.
        QTest::qWait(400);
        queue.sync([&] { player.stop(); });

        // About one second loud at the tone's level (0.5 peak, 0.354 RMS), at 440 Hz.
        const std::vector<double> levels = recording.levels();
        const int loud = countAbove(levels, 0.2);
        QVERIFY2(loud >= 45 && loud <= 52, qPrintable(QString::number(loud)));
        const double peak = *std::max_element(levels.begin(), levels.end());
        QVERIFY2(std::abs(peak - 0.354) < 0.03, qPrintable(QString::number(peak)));
        const double crossings = recording.loudCrossingsPerSecond();
        QVERIFY2(std::abs(crossings - 880) < 20, qPrintable(QString::number(crossings)));
    }

    void flushingSilencesTheSpeakerAtOnce()
    {
        SerialQueue queue(QStringLiteral("test.realtime.audio"));
        StreamingPlayer player;
        SpeakerRecording recording;
        QVERIFY(recording.waitUntilRecording());
        std::optional<QString> failure;
        queue.sync([&] {
            failure = player.start(48000);
            // Five seconds are handed over in one piece, so nearly all of it is still queued when
            // the flush comes.
            player.enqueue(tone(5.0, 48000));
        });
        QCOMPARE(failure, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(countAbove(recording.levels(), 0.2) >= 10, 5000);
        queue.sync([&] { player.flush(); });
        const qsizetype flushedAt = recording.size();
        QTest::qWait(600);
        // What the server already held fades within a moment; nothing of the five seconds follows.
        const std::vector<double> after = recording.levels(flushedAt);
        QVERIFY2(countAbove(after, 0.05) <= 10, qPrintable(QString::number(countAbove(after, 0.05))));
        // Shows that the recording went on for at least half a second after the flush. Without
        // this, a recording that had stalled would pass the check above.
        QVERIFY(after.size() >= 25);

        // What comes next plays normally.
        const qsizetype resumedAt = recording.size();
        bool playing = false;
        queue.sync([&] {
            // Read before the new sound is queued: a flush leaves the player running, so no second
            // start() is needed.
            playing = player.isPlaying();
            player.enqueue(tone(0.5, 48000, 660));
        });
        QVERIFY(playing);
        // Half a second is 25 windows, and 20 of them must be loud, which leaves room for the
        // edges.
        QTRY_VERIFY_WITH_TIMEOUT(countAbove(recording.levels(resumedAt), 0.2) >= 20, 5000);
        queue.sync([&] {
            player.stop();
            playing = player.isPlaying();
        });
        QVERIFY(!playing);
    }
};

// Runs without a GUI; the event loop is still needed for the process output and the timed waits.
QTEST_GUILESS_MAIN(RealtimeVoiceSessionTests)
#include "RealtimeVoiceSessionTests.moc"
