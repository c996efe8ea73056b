/*
 * Plays generated tones through StreamingPlayer and judges them by what parec records from the
 * monitor of the sink named speaker. Each test first waits until the recorder delivers data, then
 * calls the player inside SerialQueue::sync blocks, and measures the recording in 20 ms windows.
 * The recorder fills its buffer from a Qt signal, so the recording grows while the test thread
 * runs its event loop, as it does in qWait and the QTRY macros.
 */
#include "ZorvikAudio/linux/StreamingPlayer.h"
#include "ZorvikKit/SerialQueue.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <cmath>

namespace {

// What the null-sink speaker plays, recorded from its monitor at 24 kHz mono.
class SpeakerRecording {
public:
    SpeakerRecording()
    {
        QObject::connect(
            &parec, &QProcess::readyReadStandardOutput, [this] { bytes += parec.readAllStandardOutput(); });
        parec.start(QStringLiteral("parec"),
            {QStringLiteral("-d"), QStringLiteral("speaker.monitor"), QStringLiteral("--raw"),
                QStringLiteral("--format=s16le"), QStringLiteral("--rate=24000"), QStringLiteral("--channels=1"),
                QStringLiteral("--latency-msec=20")});
    }
    ~SpeakerRecording()
    {
        // The byte array is declared after the process and so destroyed before it. The process
        // must be over by then, or late output would be appended to a dead array.
        parec.kill();
        parec.waitForFinished();
    }

    bool waitUntilRecording()
    {
        // 4800 bytes are 2400 samples, or 0.1 s at 24 kHz. Waiting for more than that shows that
        // the recorder runs before any tone starts.
        return QTest::qWaitFor([this] { return bytes.size() > 4800; }, 5000);
    }
    qsizetype size() const { return bytes.size() / 2; }

    // RMS of each 20 ms window from sample `from` on.
    std::vector<double> levels(qsizetype from = 0) const
    {
        const auto* s = reinterpret_cast<const qint16*>(bytes.constData());
        std::vector<double> out;
        // A last window that is not full is dropped: 1000 samples from 0 give two levels and leave
        // 40 samples out.
        for (qsizetype start = from; start + 480 <= size(); start += 480) {
            double sum = 0;
            for (qsizetype i = start; i < start + 480; ++i)
                sum += double(s[i]) * s[i];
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
            // Quiet windows add neither crossings nor time, so silence around the tone does not
            // lower the rate.
            if (std::sqrt(sum / 480) / 32768.0 < 0.2)
                continue;
            ++loud;
            // Pairs are compared within a window only, so a crossing on the border between two
            // windows is missed. That costs about one pair in 480, well inside the tolerance of
            // the caller.
            for (qsizetype i = start + 1; i < start + 480; ++i)
                crossings += (s[i - 1] < 0) != (s[i] < 0);
        }
        // Each loud window stands for 0.02 s. A sine crosses zero twice per cycle, so 440 Hz
        // should give about 880; a recording without loud windows gives 0 instead of a division by
        // zero.
        return loud ? double(crossings) / (double(loud) * 0.02) : 0;
    }

private:
    QProcess parec;
    QByteArray bytes;
};

std::vector<float> tone(double seconds, double rate, double frequency = 440, float amplitude = 0.5f)
{
    std::vector<float> samples(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / rate));
    return samples;
}

int countAbove(const std::vector<double>& levels, double threshold)
{
    return int(std::count_if(levels.begin(), levels.end(), [threshold](double level) { return level > threshold; }));
}

} // namespace

class RealtimeVoiceSessionTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theSpeakerPlaysWhatItIsGiven()
    {
        SerialQueue queue(QStringLiteral("test.realtime.audio"));
        StreamingPlayer player;
        std::atomic<std::size_t> played {0};
        double rate = 0;
        std::optional<QString> failure;
        SpeakerRecording recording;
        QVERIFY(recording.waitUntilRecording());
        queue.sync([&] {
            // The counter is atomic, so the handler may add to it on another thread while the test
            // polls it.
            player.setPlayedHandler([&played](const float*, std::size_t count) { played += count; });
            rate = player.outputRate();
            failure = player.start(rate);
            // In pieces, as the session hands them over.
            const std::vector<float> second = tone(1.0, rate);
            // At 48 kHz this makes ten pieces of 0.1 s; the min keeps a shorter last piece inside
            // the vector.
            for (std::size_t at = 0; at < second.size(); at += 4800)
                player.enqueue(std::vector<float>(second.begin() + std::ptrdiff_t(at),
                    second.begin() + std::ptrdiff_t(std::min(at + 4800, second.size()))));
        });
        QCOMPARE(rate, 48000.0);
        QCOMPARE(failure, std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(played.load(), std::size_t(48000), 5000);
        QTest::qWait(400);
        queue.sync([&] { player.stop(); });

        // About one second loud at the tone's level (0.5 peak, 0.354 RMS), at 440 Hz.
        const std::vector<double> levels = recording.levels();
        const int loud = countAbove(levels, 0.2);
        // One second is 50 windows. The range allows for windows at the edges that the tone fills
        // only partly.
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
            player.enqueue(tone(5.0, 48000));
        });
        QCOMPARE(failure, std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(countAbove(recording.levels(), 0.2) >= 10, 5000);
        queue.sync([&] { player.flush(); });
        // No event loop has run since the flush, so sound still on its way to the recorder counts
        // as coming after it.
        const qsizetype flushedAt = recording.size();
        QTest::qWait(600);
        // What the server already held fades within a moment; nothing of the five seconds follows.
        const std::vector<double> after = recording.levels(flushedAt);
        QVERIFY2(countAbove(after, 0.05) <= 10, qPrintable(QString::number(countAbove(after, 0.05))));
        // 600 ms should bring about 30 windows. Without this check, a recorder that had stopped
        // would pass for silence.
        QVERIFY(after.size() >= 25);

        // What comes next plays normally.
        const qsizetype resumedAt = recording.size();
        bool playing = false;
        queue.sync([&] {
            // A flush drops the queued sound but leaves the player running, so the next tone needs
            // no new start.
            playing = player.isPlaying();
            player.enqueue(tone(0.5, 48000, 660));
        });
        QVERIFY(playing);
        QTRY_VERIFY_WITH_TIMEOUT(countAbove(recording.levels(resumedAt), 0.2) >= 20, 5000);
        queue.sync([&] {
            player.stop();
            playing = player.isPlaying();
        });
        QVERIFY(!playing);
    }
};

QTEST_GUILESS_MAIN(RealtimeVoiceSessionTests)
#include "RealtimeVoiceSessionTests.moc"
