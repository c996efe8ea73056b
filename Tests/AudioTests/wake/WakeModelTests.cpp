// SPDX-License-Identifier: Apache-2.0
// The wake phrase's speech models as the build made them: their numbers against an independent reading of the
// published graphs, the front end on them, and where the models are looked for.
#include "ZorvikAudio/wake/WakeFrontEnd.h"
#include "ZorvikAudio/wake/linux/OpenCvSpeechEmbedder.h"
#include "ZorvikAudio/wake/linux/WakeModelFolder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>

namespace {

constexpr int melBins = SpeechEmbedder::melBins;
constexpr int blockSamples = SpeechEmbedder::blockSamples;
constexpr int melCount = SpeechEmbedder::framesPerBlock * melBins;
constexpr int windowSize = SpeechEmbedder::windowFrames * melBins;
constexpr int embeddingSize = SpeechEmbedder::embeddingSize;

bool modelsBuilt()
{
    return QFile::exists(WakeModelFolder::built() + "/wake-models.stamp");
}

#define SKIP_WITHOUT_MODELS()                                                                                          \
    if (!modelsBuilt())                                                                                                \
    QSKIP("the wake-phrase models were not built: the build could not fetch or rewrite them (see its warning)")

// A check file the build wrote beside a model: its input, then what the published graph makes of it.
std::vector<float> checkValues(const QString& model)
{
    QFile file(WakeModelFolder::built() + '/' + model + ".check");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// The largest difference, relative to the expected value where that is above 1.
double largestDifference(const float* got, const float* expected, std::size_t count)
{
    double worst = 0;
    for (std::size_t i = 0; i < count; ++i)
        worst = std::max(worst, std::abs(double(got[i]) - expected[i]) / std::max(1.0, std::abs(double(expected[i]))));
    return worst;
}

// Something like speech in a quiet room: voiced syllables of 200 ms with pauses, two words' worth, then quiet.
std::vector<float> roomWithWords(double seconds)
{
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0, 30);
    std::vector<float> audio(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const double t = double(i) / 16000;
        const double inSyllable = std::fmod(t, 0.28);
        double voice = 0;
        if (t > 1.0 && t < 2.6 && inSyllable < 0.2) {
            const double pitch = 110 + 30 * std::sin(2 * M_PI * 0.7 * t);
            for (int harmonic = 1; harmonic <= 25; ++harmonic)
                voice += std::sin(2 * M_PI * pitch * harmonic * t) / harmonic;
            voice *= 1500 * std::sin(M_PI * inSyllable / 0.2);
        }
        audio[i] = float(voice + gauss(random));
    }
    return audio;
}

} // namespace

class WakeModelTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The build ran the published mel graph on a block of noise that is 110 dB quieter in its first frames than
    // in its last, so that its own 80 dB floor raised some values; OpenCV runs the rewritten graph without that
    // floor, which the embedder adds.
    void melFramesMatchThePublishedGraph()
    {
        SKIP_WITHOUT_MODELS();
        const std::vector<float> check = checkValues("melspectrogram");
        QCOMPARE(check.size(), std::size_t(blockSamples + melCount));
        const float* expected = check.data() + blockSamples;
        const float top = *std::max_element(expected, expected + melCount);
        QCOMPARE(*std::min_element(expected, expected + melCount), top - 80);

        std::vector<float> scaled(expected, expected + melCount);
        for (float& value : scaled)
            value = value / 10 + 2;
        OpenCvSpeechEmbedder embedder;
        QVERIFY2(embedder.isAvailable(), qPrintable(embedder.unavailableReason()));
        std::vector<float> frames(melCount);
        QVERIFY(embedder.melFrames(check.data(), frames.data()));
        const double worst = largestDifference(frames.data(), scaled.data(), melCount);
        QVERIFY2(worst <= 1e-4, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
    }

    void embeddingsMatchThePublishedGraph_data()
    {
        QTest::addColumn<bool>("together");

        QTest::newRow("the windows together") << true;
        QTest::newRow("one window at a time") << false;
    }

    // The build ran the published embedding graph on random windows over the mel values' range.
    void embeddingsMatchThePublishedGraph()
    {
        QFETCH(bool, together);
        SKIP_WITHOUT_MODELS();
        const std::vector<float> check = checkValues("embedding_model");
        const std::size_t windows = check.size() / (windowSize + embeddingSize);
        QVERIFY(windows > 1);
        QCOMPARE(check.size(), windows * (windowSize + embeddingSize));
        const float* expected = check.data() + windows * windowSize;

        OpenCvSpeechEmbedder embedder;
        QVERIFY2(embedder.isAvailable(), qPrintable(embedder.unavailableReason()));
        std::vector<float> embeddings(windows * embeddingSize);
        if (together) {
            QVERIFY(embedder.embed(check.data(), windows, embeddings.data()));
        } else {
            for (std::size_t w = 0; w < windows; ++w)
                QVERIFY(embedder.embed(check.data() + w * windowSize, 1, embeddings.data() + w * embeddingSize));
        }
        const double worst = largestDifference(embeddings.data(), expected, embeddings.size());
        QVERIFY2(worst <= 1e-4, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
    }

    // A stream's windows, each the last moved on by a step, are embedded from the last one's intermediate rows;
    // they must give what the whole model gives, to the bit, also after a window that does not follow.
    void aStreamsWindowsMatchTheWholeModel()
    {
        SKIP_WITHOUT_MODELS();
        OpenCvSpeechEmbedder embedder;
        QVERIFY2(embedder.isAvailable(), qPrintable(embedder.unavailableReason()));
        QVERIFY(embedder.stepsCheaply());
        const std::vector<float> audio = roomWithWords(4.0);
        std::vector<float> frames;
        std::vector<float> block(melCount);
        for (std::size_t at = 0; at + blockSamples <= audio.size(); at += 1280) {
            QVERIFY(embedder.melFrames(audio.data() + at, block.data()));
            frames.insert(frames.end(), block.begin(), block.end());
        }
        const std::size_t windows = (frames.size() / melBins - SpeechEmbedder::windowFrames) / 8 + 1;
        std::vector<float> stacked;
        for (std::size_t w = 0; w < windows; ++w)
            stacked.insert(
                stacked.end(), frames.begin() + w * 8 * melBins, frames.begin() + w * 8 * melBins + windowSize);
        std::vector<float> whole(windows * embeddingSize);
        QVERIFY(embedder.embed(stacked.data(), windows, whole.data()));

        std::vector<float> one(embeddingSize);
        for (std::size_t w = 0; w < windows; ++w) {
            if (w % 10 == 7)
                continue; // the next window does not follow the last
            QVERIFY(embedder.embed(stacked.data() + w * windowSize, 1, one.data()));
            QVERIFY2(std::equal(one.begin(), one.end(), whole.begin() + w * embeddingSize),
                qPrintable(QStringLiteral("window %1: largest difference %2")
                               .arg(w)
                               .arg(largestDifference(one.data(), whole.data() + w * embeddingSize, embeddingSize))));
        }
    }

    // The gate changes what the models do, never what they make of a window it lets through.
    void theGateChangesNoEmbedding()
    {
        SKIP_WITHOUT_MODELS();
        OpenCvSpeechEmbedder models;
        const std::vector<float> audio = roomWithWords(6.0);
        const auto ungated = WakeFrontEnd::embedClip(models, audio.data(), audio.size(), {.gate = false});
        QVERIFY(ungated);
        WakeFrontEnd front(models);
        std::size_t index = 0;
        for (std::size_t at = 0; at < audio.size(); at += 1000)
            QVERIFY(front.feed(audio.data() + at, std::min<std::size_t>(1000, audio.size() - at), [&] {
                const float* expected = (*ungated)[index].data();
                if (!front.lastStepGated())
                    QVERIFY2(std::equal(front.latest(), front.latest() + embeddingSize, expected),
                        qPrintable(QStringLiteral("step %1").arg(index)));
                ++index;
            }));
        QCOMPARE(index, ungated->size());
        QVERIFY(front.gatedSteps() > 0);
    }

    void missingModels()
    {
        QTemporaryDir dir;
        const WakeModelFolder empty = WakeModelFolder::at(dir.path());
        QVERIFY(!empty.holdsModels());
        QCOMPARE(empty.missingReason, QStringLiteral("no wake-phrase model is in %1").arg(dir.path()));
        OpenCvSpeechEmbedder without(empty);
        QVERIFY(!without.isAvailable());
        QCOMPARE(without.unavailableReason(), empty.missingReason);
        std::vector<float> samples(blockSamples);
        std::vector<float> frames(melCount);
        QVERIFY(!without.melFrames(samples.data(), frames.data()));

        QFile mel(dir.filePath("melspectrogram.onnx"));
        QVERIFY(mel.open(QIODevice::WriteOnly));
        QVERIFY(mel.write("not a model") > 0);
        mel.close();
        QCOMPARE(WakeModelFolder::at(dir.path()).missingReason,
            QStringLiteral("the wake-phrase models in %1 are incomplete (embedding_model.onnx is missing)")
                .arg(dir.path()));

        QVERIFY(QFile::copy(dir.filePath("melspectrogram.onnx"), dir.filePath("embedding_model.onnx")));
        const WakeModelFolder unreadable = WakeModelFolder::at(dir.path());
        QVERIFY(unreadable.holdsModels());
        OpenCvSpeechEmbedder broken(unreadable);
        QVERIFY(!broken.isAvailable());
        QCOMPARE(broken.unavailableReason(),
            QStringLiteral("the wake-phrase models in %1 could not be read").arg(dir.path()));

        // A test is no installed application: the build's folder serves when the build made the models.
        const WakeModelFolder found = WakeModelFolder::locate();
        if (modelsBuilt()) {
            QCOMPARE(found.path, WakeModelFolder::built());
            QVERIFY(found.holdsModels());
        } else {
            QCOMPARE(found.missingReason, QStringLiteral("no wake-phrase model is installed on this system"));
        }
    }
};

QTEST_GUILESS_MAIN(WakeModelTests)
#include "WakeModelTests.moc"
