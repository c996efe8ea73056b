// SPDX-License-Identifier: Apache-2.0
// The wake phrase's front end over stand-in models: which samples and frames reach the models at each step, the
// window of embeddings, a whole clip against the stream, and the gate that rests the models in silence.
#include "Support/Audio/FakeSpeechEmbedder.h"
#include "ZorvikAudio/wake/WakeFrontEnd.h"

#include <QTest>

#include <cmath>
#include <random>

namespace {

constexpr int rate = WakeFrontEnd::sampleRate;
constexpr int step = WakeFrontEnd::stepSamples;
constexpr int embeddingSize = WakeFrontEnd::embeddingSize;

std::size_t samplesOf(double seconds)
{
    return std::size_t(std::lround(seconds * rate));
}

// Amplitude at the scale of 16-bit samples of a signal whose mean square is `dbfs` below full scale.
double rmsOf(double dbfs)
{
    return 32768.0 * std::pow(10.0, dbfs / 20);
}

// Noise of the given level: white, or brown (most of its power below 100 Hz, as a room's rumble).
std::vector<float> noise(double seconds, double dbfs, unsigned seed, bool brown = false)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    std::vector<double> values(samplesOf(seconds));
    double low = 0;
    for (double& v : values) {
        low = 0.995 * low + gauss(random);
        v = brown ? low : gauss(random);
    }
    double power = 0;
    for (double v : values)
        power += v * v;
    const double scale = values.empty() ? 0 : rmsOf(dbfs) / std::sqrt(power / double(values.size()));
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = float(values[i] * scale);
    return out;
}

// Something like speech: voiced syllables of 200 ms (a 130 Hz voice with its harmonics, rising and falling) with
// 80 ms between them, at `dbfs` over the whole stretch.
std::vector<float> syllables(double seconds, double dbfs)
{
    std::vector<double> values(samplesOf(seconds));
    const std::size_t syllable = samplesOf(0.2);
    const std::size_t period = samplesOf(0.28);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t at = i % period;
        if (at >= syllable)
            continue;
        const double envelope = std::sin(M_PI * double(at) / double(syllable));
        double voice = 0;
        for (int harmonic = 1; harmonic <= 20; ++harmonic)
            voice += std::sin(2 * M_PI * 130 * harmonic * double(i) / rate) / harmonic;
        values[i] = envelope * voice;
    }
    double power = 0;
    for (double v : values)
        power += v * v;
    const double scale = rmsOf(dbfs) / std::sqrt(power / double(values.size()));
    std::vector<float> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        out[i] = float(values[i] * scale);
    return out;
}

void append(std::vector<float>& to, const std::vector<float>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// `more` added onto `to` from sample `at` on.
void mix(std::vector<float>& to, const std::vector<float>& more, std::size_t at)
{
    for (std::size_t i = 0; i < more.size() && at + i < to.size(); ++i)
        to[at + i] += more[i];
}

// What a front end made of each step, fed `samples` in pieces of `piece`.
struct Fed {
    std::vector<WakeFrontEnd::Embedding> latest;
    std::vector<bool> gated;
    bool ok = true;
};

Fed feedInPieces(WakeFrontEnd& front, const std::vector<float>& samples, std::size_t piece, bool asInt16 = false)
{
    Fed fed;
    const auto onStep = [&] {
        WakeFrontEnd::Embedding embedding;
        std::copy_n(front.latest(), embeddingSize, embedding.begin());
        fed.latest.push_back(embedding);
        fed.gated.push_back(front.lastStepGated());
    };
    for (std::size_t at = 0; at < samples.size() && fed.ok; at += piece) {
        const std::size_t count = std::min(piece, samples.size() - at);
        if (asInt16) {
            std::vector<qint16> pcm(count);
            for (std::size_t i = 0; i < count; ++i)
                pcm[i] = qint16(std::lround(std::clamp(samples[at + i], -32768.0f, 32767.0f)));
            fed.ok = front.feed(pcm.data(), count, onStep);
        } else {
            fed.ok = front.feed(samples.data() + at, count, onStep);
        }
    }
    return fed;
}

// Whether step `index`'s window of 76 frames reaches into samples [first, end) of the stream.
bool windowSees(std::size_t index, std::size_t first, std::size_t end)
{
    const std::size_t stepEnd = (index + 1) * step;
    const std::size_t windowStart = stepEnd > 12640 ? stepEnd - 12640 : 0;
    return windowStart < end && first < stepEnd - 128;
}

} // namespace

class WakeFrontEndTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stepsFramesAndWindow_data()
    {
        QTest::addColumn<int>("piece");

        QTest::newRow("one sample at a time") << 1;
        QTest::newRow("10 ms buffers") << 160;
        QTest::newRow("a sample short of a step") << 1279;
        QTest::newRow("a step") << 1280;
        QTest::newRow("a sample over a step") << 1281;
        QTest::newRow("microphone buffers") << 4096;
        QTest::newRow("all at once") << 0;
    }

    // The fake's frames carry the index (plus one) of their first sample, and an embedding those of its window's
    // newest and oldest frame: the whole arithmetic of blocks, frames and windows shows in them.
    void stepsFramesAndWindow()
    {
        QFETCH(int, piece);
        FakeSpeechEmbedder models;
        WakeFrontEnd front(models, {.gate = false});
        std::vector<float> ramp(samplesOf(3.1));
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = float(i + 1);
        const auto firstSampleOf = [](qint64 index) { return index < 0 ? 0.0f : float(index + 1); };

        qint64 steps = 0;
        bool inOrder = true;
        const auto onStep = [&] {
            const qint64 k = steps++;
            inOrder = inOrder && front.steps() == steps;
            // Step k ran the mel model on samples [1280k - 480, 1280k + 1280): its newest frame starts 1120 in.
            QCOMPARE(front.latest()[0], firstSampleOf(k * step + 640));
            // The window's 76 frames reach back 9 blocks and a half.
            QCOMPARE(front.latest()[1], firstSampleOf(k * step - 11360));
            // The 16 embeddings, oldest first; those before the stream are of digital silence.
            for (int row = 0; row < WakeFrontEnd::windowSteps; ++row) {
                const qint64 of = k - (WakeFrontEnd::windowSteps - 1) + row;
                QCOMPARE(front.window()[row * embeddingSize], of < 0 ? 0.0f : firstSampleOf(of * step + 640));
            }
        };
        const std::size_t size = piece > 0 ? std::size_t(piece) : ramp.size();
        for (std::size_t at = 0; at < ramp.size(); at += size)
            QVERIFY(front.feed(ramp.data() + at, std::min(size, ramp.size() - at), onStep));
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(steps, qint64(ramp.size() / step)); // 38 steps; the last 960 samples wait for the next
        QVERIFY(inOrder);
        QCOMPARE(front.gatedSteps(), qint64(0));
        // Once on a block of zeros and a window of its frames, then once per step.
        QCOMPARE(qint64(models.melCalls()), steps + 1);
        QCOMPARE(qint64(models.embeddedWindows()), steps + 1);
    }

    void wholeClipEqualsTheStream_data()
    {
        QTest::addColumn<bool>("gate");
        QTest::addColumn<int>("piece");
        QTest::addColumn<bool>("asInt16");

        QTest::newRow("gate, one sample at a time") << true << 1 << false;
        QTest::newRow("gate, odd buffers") << true << 333 << false;
        QTest::newRow("gate, 16-bit microphone buffers") << true << 4096 << true;
        QTest::newRow("no gate, steps") << false << 1280 << false;
        QTest::newRow("no gate, odd buffers") << false << 4097 << true;
    }

    void wholeClipEqualsTheStream()
    {
        QFETCH(bool, gate);
        QFETCH(int, piece);
        QFETCH(bool, asInt16);
        // A room, words, a pause, words, and a partial step at the end.
        std::vector<float> clip = noise(2.0, -60, 1);
        append(clip, syllables(1.4, -30));
        append(clip, noise(3.0, -60, 2));
        append(clip, syllables(1.1, -35));
        append(clip, noise(1.51, -60, 3));
        mix(clip, noise(double(clip.size()) / rate, -60, 4), 0);
        if (asInt16)
            for (float& sample : clip)
                sample = std::round(sample);

        FakeSpeechEmbedder clipModels;
        const auto whole = WakeFrontEnd::embedClip(clipModels, clip.data(), clip.size(), {.gate = gate});
        QVERIFY(whole);
        QCOMPARE(whole->size(), clip.size() / step);

        // The gate changes what the models do, never what they make of a window: a step it lets through has the
        // embedding that every step has without it, and one it holds back repeats the step before.
        FakeSpeechEmbedder ungatedModels;
        const auto ungated = WakeFrontEnd::embedClip(ungatedModels, clip.data(), clip.size(), {.gate = false});
        QVERIFY(ungated);

        FakeSpeechEmbedder models;
        WakeFrontEnd front(models, {.gate = gate});
        for (int pass = 0; pass < 2; ++pass) {
            const Fed fed = feedInPieces(front, clip, std::size_t(piece), asInt16);
            QVERIFY(fed.ok);
            QCOMPARE(fed.latest.size(), whole->size());
            for (std::size_t i = 0; i < whole->size(); ++i) {
                QVERIFY2(fed.latest[i] == (*whole)[i], qPrintable(QStringLiteral("step %1").arg(i)));
                QVERIFY2(fed.latest[i] == (fed.gated[i] ? fed.latest[i - 1] : (*ungated)[i]),
                    qPrintable(QStringLiteral("step %1").arg(i)));
            }
            QCOMPARE(front.gatedSteps() > 0, gate);
            // A new stream after a reset is a fresh one.
            front.reset();
        }
        QCOMPARE(models.embeddedWindows(), clipModels.embeddedWindows() * 2 - 1);
    }

    // After a first second for the room, the models rest in steady quiet noise: ten steps to fill a window with
    // it, one to embed it, and never again.
    void silenceRestsTheModels()
    {
        FakeSpeechEmbedder models;
        WakeFrontEnd front(models);
        const std::vector<float> room = noise(10.0, -50, 7);
        QVERIFY(feedInPieces(front, room, 1024).ok);
        QCOMPARE(front.steps(), qint64(room.size() / step));
        QCOMPARE(front.gatedSteps(), front.steps() - 10);
        QCOMPARE(models.melCalls(), 1 + 10);
        QCOMPARE(models.embeddedWindows(), 1 + 10);
    }

    void aClickWakesTheModelsWhileTheWindowHoldsIt_data()
    {
        QTest::addColumn<int>("hop");

        // Which 10 ms hop of its step the click falls in.
        for (int hop = 0; hop < 8; ++hop)
            QTest::addRow("hop %d", hop) << hop;
    }

    void aClickWakesTheModelsWhileTheWindowHoldsIt()
    {
        QFETCH(int, hop);
        FakeSpeechEmbedder models;
        WakeFrontEnd front(models);
        std::vector<float> audio = noise(6.0, -50, 11);
        const std::size_t clickStep = 40;
        const std::size_t click = clickStep * step + std::size_t(hop) * 160;
        mix(audio, std::vector<float>(160, 3000.0f), click);

        const Fed fed = feedInPieces(front, audio, 512);
        QVERIFY(fed.ok);
        int embeddedSince = 0;
        for (std::size_t i = 0; i < fed.gated.size(); ++i) {
            QVERIFY2(!fed.gated[i] || !windowSees(i, click, click + 160), qPrintable(QString::number(i)));
            embeddedSince += i >= clickStep && !fed.gated[i];
        }
        QVERIFY(fed.gated[clickStep - 1]);
        // Every step whose 79 hops hold the click, and one more for the quiet after it.
        QCOMPARE(embeddedSince, (hop + 71) / 8 + 2);
        // The mel model caught up on the blocks the first embedding needs, then ran once a step.
        QCOMPARE(models.melCalls(), 1 + 10 + 10 + embeddedSince - 1);
    }

    void quietSpeechInNoiseKeepsTheModelsRunning_data()
    {
        QTest::addColumn<double>("speechDbfs");
        QTest::addColumn<double>("snr");
        QTest::addColumn<bool>("brown");
        QTest::addColumn<double>("leadSeconds");

        QTest::newRow("-30 dBFS, white noise 5 dB below") << -30.0 << 5.0 << false << 4.0;
        QTest::newRow("-30 dBFS, rumble 5 dB below") << -30.0 << 5.0 << true << 4.0;
        QTest::newRow("-30 dBFS, white noise 10 dB below") << -30.0 << 10.0 << false << 4.0;
        QTest::newRow("-40 dBFS, white noise 20 dB below") << -40.0 << 20.0 << false << 4.0;
        QTest::newRow("-30 dBFS from the first sample") << -30.0 << 5.0 << false << 0.0;
    }

    void quietSpeechInNoiseKeepsTheModelsRunning()
    {
        QFETCH(double, speechDbfs);
        QFETCH(double, snr);
        QFETCH(bool, brown);
        QFETCH(double, leadSeconds);
        const std::size_t first = samplesOf(leadSeconds);
        const std::vector<float> words = syllables(3.0, speechDbfs);
        std::vector<float> audio = noise(leadSeconds + 3.0 + 3.0, speechDbfs - snr, 21, brown);
        mix(audio, words, first);

        FakeSpeechEmbedder models;
        WakeFrontEnd front(models);
        const Fed fed = feedInPieces(front, audio, 1024);
        QVERIFY(fed.ok);
        int quietSteps = 0;
        for (std::size_t i = 0; i < fed.gated.size(); ++i) {
            const bool sees = windowSees(i, first, first + words.size());
            QVERIFY2(!(fed.gated[i] && sees), qPrintable(QStringLiteral("step %1 skipped the words").arg(i)));
            quietSteps += fed.gated[i];
        }
        // The gate did close in the noise around the words (not in rumble, which it takes for sound).
        if (!brown)
            QVERIFY(quietSteps > 0);
    }

    // A room that gets louder is learned again within seconds, and the models rest again; a quieter one at once.
    void theRoomIsLearned()
    {
        FakeSpeechEmbedder models;
        WakeFrontEnd front(models);
        std::vector<float> audio = noise(4.0, -50, 31);
        append(audio, noise(10.0, -35, 32));
        append(audio, noise(4.0, -55, 33));
        const Fed fed = feedInPieces(front, audio, 1024);
        QVERIFY(fed.ok);
        const auto gatedFrom = [&](double from, double to) {
            bool all = true;
            bool none = true;
            for (auto i = std::size_t(from * rate / step); i < std::size_t(to * rate / step); ++i) {
                all = all && fed.gated[i];
                none = none && !fed.gated[i];
            }
            return all ? 1 : none ? 0 : -1;
        };
        QCOMPARE(gatedFrom(1.5, 4), 1); // the first room, learned
        // 15 dB louder: the models wake, and the floor climbs at 3 dB a second, as it would under a long sound
        QCOMPARE(gatedFrom(4, 7), 0);
        QCOMPARE(gatedFrom(10, 14), 1); // learned again within six seconds
        QCOMPARE(gatedFrom(14.1, 18), 1); // quieter: at once
    }

    void failingModels()
    {
        FakeSpeechEmbedder models;
        WakeFrontEnd front(models, {.gate = false});
        const std::vector<float> audio = noise(2.0, -30, 41);
        models.failFromCall(2 + 2 * 5 + 1); // the set-up's two calls, five steps, then the mel model fails
        int steps = 0;
        QVERIFY(!front.feed(audio.data(), audio.size(), [&] { ++steps; }));
        QCOMPARE(steps, 5);
        QVERIFY(front.failed());
        QVERIFY(!front.feed(audio.data(), audio.size(), [&] { ++steps; }));
        QCOMPARE(steps, 5);
        QVERIFY(!WakeFrontEnd::embedClip(models, audio.data(), audio.size()));

        models.failFromCall(0);
        front.reset();
        QVERIFY(!front.failed());
        QVERIFY(front.feed(audio.data(), audio.size(), [&] { ++steps; }));
        QCOMPARE(front.steps(), qint64(audio.size() / step));

        FakeSpeechEmbedder missing;
        missing.setUnavailable(QStringLiteral("no wake-phrase model is installed on this system"));
        WakeFrontEnd without(missing);
        QVERIFY(!without.feed(audio.data(), audio.size()));
        QCOMPARE(without.steps(), 0);
        QVERIFY(!WakeFrontEnd::embedClip(missing, audio.data(), audio.size()));
    }
};

QTEST_GUILESS_MAIN(WakeFrontEndTests)
#include "WakeFrontEndTests.moc"
