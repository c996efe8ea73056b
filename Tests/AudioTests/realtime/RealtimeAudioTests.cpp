// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/realtime/EchoCanceller.h"
#include "ZorvikAudio/realtime/SampleRing.h"

#include <QTest>

#include <cmath>
#include <numeric>
#include <random>

namespace {

// Mean square over the half-open range from `from` to `to`, which must lie within the samples. An
// empty range gives 0 because the divisor is at least 1.
double energy(const std::vector<qint16>& samples, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return sum / double(std::max<std::size_t>(to - from, 1));
}

// Runs `seconds` of a far-end signal through the canceller, 10 ms at a time, with the microphone hearing that
// signal `delayMs` later at `echoGain`, plus `nearEnd` (a 300 Hz tone of that amplitude). Returns what the
// microphone heard and what the canceller let through.
std::pair<std::vector<qint16>, std::vector<qint16>> converse(
    EchoCanceller& canceller, double seconds, double echoGain, int delayMs, double nearEnd, bool farEndTalks)
{
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.15f);
    Resampler toMicrophone(48000, 24000);
    std::vector<float> farAt24k;
    std::vector<qint16> heard;
    std::vector<qint16> passed;
    const int blocks = int(seconds * 100);
    // There are 24 samples per millisecond at 24 kHz: 20 ms is 480 samples and 120 ms is 2880.
    const std::size_t delay = std::size_t(delayMs * 24);
    for (int b = 0; b < blocks; ++b) {
        std::vector<float> far(480);
        for (float& sample : far)
            sample = farEndTalks ? noise(random) : 0.0f;
        // The canceller gets the far end before the microphone block that may contain its echo.
        canceller.playback(far.data(), far.size());
        toMicrophone.process(far.data(), far.size(), farAt24k);

        std::vector<qint16> microphone(240);
        for (std::size_t i = 0; i < 240; ++i) {
            const std::size_t t = std::size_t(b) * 240 + i;
            // The first test keeps the unsigned subtraction from wrapping, the second covers
            // samples the resampler has not delivered yet. With a delay of 480, blocks 0 and 1
            // have no echo and block 2 starts with farAt24k[0].
            const double echo = t >= delay && t - delay < farAt24k.size() ? echoGain * farAt24k[t - delay] : 0.0;
            const double near = nearEnd * std::sin(2 * M_PI * 300 * double(t) / 24000);
            // Clamped first, because the sum of echo and tone can exceed what 16 bits hold.
            microphone[i] = qint16(std::lround(std::clamp(echo + near, -1.0, 1.0) * 32767));
        }
        heard.insert(heard.end(), microphone.begin(), microphone.end());
        const std::vector<qint16> out = canceller.capture(microphone);
        passed.insert(passed.end(), out.begin(), out.end());
    }
    return {heard, passed};
}

} // namespace

class RealtimeAudioTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Samples are consecutive whole numbers, small enough to be exact as floats, so a lost,
    // repeated or swapped one shows at once.
    void ringKeepsOrderAcrossWrapsAndGrowth()
    {
        SampleRing ring;
        std::vector<float> out;
        float next = 0;
        float expected = 0;
        // Pushes and pops of uneven sizes make the ring wrap, then outgrow its block with data wrapped around.
        const int pushes[] = {3000, 1500, 2000, 9000, 100, 40000, 7};
        const int pops[] = {2500, 1000, 3500, 100, 8000, 1, 41000};
        for (int round = 0; round < 7; ++round) {
            std::vector<float> in(static_cast<std::size_t>(pushes[round]));
            for (float& sample : in)
                sample = next++;
            ring.push(in.data(), in.size());
            // May return fewer than asked: in the third round 3000 samples are stored and 3500
            // requested, so 3000 come out. After the last round 6 remain for the final pop.
            const std::size_t taken = ring.pop(out, std::size_t(pops[round]));
            QCOMPARE(out.size(), taken);
            for (const float sample : out)
                QCOMPARE(sample, expected++);
        }
        QCOMPARE(ring.size(), std::size_t(next - expected));
        ring.pop(out, ring.size());
        for (const float sample : out)
            QCOMPARE(sample, expected++);
        QVERIFY(ring.empty());
        ring.push(&next, 1);
        ring.clear();
        QCOMPARE(ring.pop(out, 10), std::size_t(0));
        QVERIFY(out.empty());
    }

    void echoCancellerRemovesTheSpeakerFromTheMicrophone_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<double>("gain");
        QTest::newRow("close speaker") << 20 << 0.5;
        QTest::newRow("far speaker, late echo") << 120 << 0.3;
    }

    void echoCancellerRemovesTheSpeakerFromTheMicrophone()
    {
        QFETCH(int, delayMs);
        QFETCH(double, gain);
        auto canceller = EchoCanceller::create(24000, 48000);
        QVERIFY(canceller);
        // One frame is 10 ms at the 24 kHz microphone rate, the block size converse() uses, so no
        // samples are left over and both recordings have equal length.
        QCOMPARE(canceller->frameSize(), 240);
        const auto [heard, passed] = converse(*canceller, 6, gain, delayMs, 0, true);
        QCOMPARE(passed.size(), heard.size());
        // After it has adapted, the echo is at least 12 dB quieter.
        const std::size_t last = heard.size() - 24000;
        const double reduction
            = 10 * std::log10(energy(heard, last, heard.size()) / energy(passed, last, heard.size()));
        QVERIFY2(reduction > 12, qPrintable(QString::number(reduction)));
    }

    void echoCancellerLeavesTheUserAloneWhileTheSpeakerIsQuiet()
    {
        auto canceller = EchoCanceller::create(24000, 48000);
        QVERIFY(canceller);
        const auto [heard, passed] = converse(*canceller, 2, 0.5, 20, 0.3, false);
        // Skips the first half second. Staying within 1.5 dB means that the energy ratio lies
        // between about 0.71 and 1.41.
        const std::size_t from = 12000;
        const double change = 10 * std::log10(energy(passed, from, passed.size()) / energy(heard, from, heard.size()));
        QVERIFY2(std::abs(change) < 1.5, qPrintable(QString::number(change)));
    }

    void echoCancellerWorksInWholeFrames()
    {
        auto canceller = EchoCanceller::create(24000, 24000);
        QVERIFY(canceller);
        // Leftovers carry over between calls: 100 samples give no frame, 100 + 500 give two and
        // leave 120, and 120 + 140 give one and leave 20.
        QCOMPARE(canceller->capture(std::vector<qint16>(100, 5)).size(), std::size_t(0));
        QCOMPARE(canceller->capture(std::vector<qint16>(500, 5)).size(), std::size_t(480));
        QCOMPARE(canceller->capture(std::vector<qint16>(140, 5)).size(), std::size_t(240));
        // A rate of zero on either side yields no canceller, so callers must check the result
        // before using it.
        QVERIFY(!EchoCanceller::create(0, 48000));
        QVERIFY(!EchoCanceller::create(24000, 0));
    }
};

QTEST_APPLESS_MAIN(RealtimeAudioTests)
#include "RealtimeAudioTests.moc"
