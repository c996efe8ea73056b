// SPDX-License-Identifier: Apache-2.0

// The pocketsphinx phrase spotter behind the wake phrase, on speech made by espeak-ng.
#include "Support/Audio/SpokenAudio.h"
#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/wake/linux/SphinxWakeSpotter.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

std::optional<SphinxModel> model()
{
    const auto found = SphinxModel::forLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    return found && found->isInstalled() ? found : std::nullopt;
}

} // namespace

class WakeSpotterTests : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

    // The text spoken by `voice`, as 16 kHz samples after half a second of digital silence.
    std::vector<qint16> spoken(const QString& text, const QString& voice = QStringLiteral("en-us"))
    {
        const QString path = dir.filePath(QString::number(qHash(text + voice)) + ".wav");
        if (!SpokenAudio::speak(text, path, 0.5, voice))
            qFatal("espeak-ng could not speak the test sentence");
        const auto wav = SpokenAudio::readFile(path);
        Resampler resampler(wav->format.sampleRate, 16000);
        std::vector<float> converted;
        resampler.process(wav->samples.data(), wav->samples.size(), converted);
        resampler.finish(converted);
        std::vector<qint16> samples(8000, 0);
        for (float s : converted)
            samples.push_back(qint16(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
        return samples;
    }

    // Feeds the samples in microphone-sized pieces; what the spotter heard, if anything.
    static QStringList heard(SphinxWakeSpotter& spotter, const std::vector<qint16>& samples)
    {
        QStringList phrases;
        for (std::size_t at = 0; at < samples.size(); at += 341)
            if (auto phrase = spotter.feed(samples.data() + at, std::min<std::size_t>(341, samples.size() - at)))
                phrases.append(*phrase);
        return phrases;
    }

private Q_SLOTS:
    void phrasesAndVariants()
    {
        QCOMPARE(SphinxWakeSpotter::spottedPhrases({"Zorvik", "Hey Zorvik", "hey Zorvik"}), QStringList {"hey zorvik"});
        QCOMPARE(SphinxWakeSpotter::spottedPhrases({"Robin", "Stop now", "hey robin"}),
            (QStringList {"stop now", "hey robin"}));
        QCOMPARE(SphinxWakeSpotter::spottedPhrases({"", "  ", "!"}), QStringList {});
        QCOMPARE(SphinxWakeSpotter::variants("Z AO R V IH K"), (QStringList {"Z AO R V IH K", "Z AO V IH K"}));
        QCOMPARE(SphinxWakeSpotter::variants("K AA R"), (QStringList {"K AA R", "K AA"}));
        QCOMPARE(SphinxWakeSpotter::variants("R EH D"), QStringList {"R EH D"}); // not after a vowel
        QCOMPARE(SphinxWakeSpotter::variants("AE R IY AH"), QStringList {"AE R IY AH"}); // before a vowel
    }

    void hearsThePhraseAndNotOrdinarySpeech()
    {
        const auto found = model();
        if (!found)
            QSKIP("the pocketsphinx en-US model is not installed");
        SphinxWakeSpotter spotter(*found);
        QVERIFY(spotter.listenFor({"Zorvik", "Hey Zorvik", "hey Zorvik"}));

        // A fresh spotter, right after digital silence, as when the wake phrase is first switched on.
        QCOMPARE(heard(spotter, spoken(QStringLiteral("hey zorvik"))), QStringList {"Hey Zorvik"});
        spotter.restart();
        QCOMPARE(heard(spotter, spoken(QStringLiteral("what is the weather like today"))), QStringList {});
        spotter.restart();
        QCOMPARE(
            heard(spotter, spoken(QStringLiteral("hey zorvik, what time is it"), "en-gb")), QStringList {"Hey Zorvik"});
        spotter.restart();
        QCOMPARE(heard(spotter, spoken(QStringLiteral("the zorvik file is ready"))), QStringList {});
    }

    void onlyWhatMayBeSpeechIsDecoded_data()
    {
        QTest::addColumn<double>("noise"); // root mean square of steady noise under everything, in sample units
        QTest::newRow("digital silence") << 0.0;
        QTest::newRow("a quiet microphone's hiss") << 20.0;
        QTest::newRow("a fan in the room") << 300.0;
    }

    void onlyWhatMayBeSpeechIsDecoded()
    {
        const auto found = model();
        if (!found)
            QSKIP("the pocketsphinx en-US model is not installed");
        QFETCH(double, noise);
        SphinxWakeSpotter spotter(*found);
        QVERIFY(spotter.listenFor({"Zorvik", "Hey Zorvik", "hey Zorvik"}));

        // Uniform noise of the wanted power, the same each run.
        std::uint32_t seed = 12345;
        auto noisy = [&](std::vector<qint16> samples) {
            for (qint16& sample : samples) {
                seed = seed * 1664525u + 1013904223u;
                const double uniform = double(seed >> 8) / double(1u << 24) * 2 - 1;
                sample = qint16(std::clamp(double(sample) + uniform * noise * std::sqrt(3.0), -32768.0, 32767.0));
            }
            return samples;
        };
        // Twenty seconds of nothing but the room: nothing of it reaches the decoder.
        QCOMPARE(heard(spotter, noisy(std::vector<qint16>(20 * 16000, 0))), QStringList {});
        QCOMPARE(spotter.decodedSamples(), std::size_t(0));

        // Then the phrase, in the same stream: heard, and only the stretch around it was decoded.
        const std::vector<qint16> phrase = noisy(spoken(QStringLiteral("hey zorvik")));
        QCOMPARE(heard(spotter, phrase), QStringList {"Hey Zorvik"});
        QVERIFY(spotter.decodedSamples() > 0);
        QVERIFY2(spotter.decodedSamples() < phrase.size(), qPrintable(QString::number(spotter.decodedSamples())));
        spotter.restart();
        QCOMPARE(heard(spotter, noisy(spoken(QStringLiteral("the zorvik file is ready")))), QStringList {});
    }

    void aNameSetLaterIsHeard()
    {
        const auto found = model();
        if (!found)
            QSKIP("the pocketsphinx en-US model is not installed");
        SphinxWakeSpotter spotter(*found);
        QVERIFY(spotter.listenFor({"Zorvik", "Hey Zorvik", "hey Zorvik"}));
        QVERIFY(spotter.listenFor({"Quillon", "Hey Quillon", "hey Quillon"}));
        QCOMPARE(heard(spotter, spoken(QStringLiteral("hey quillon"))), QStringList {"Hey Quillon"});
        spotter.restart();
        QCOMPARE(heard(spotter, spoken(QStringLiteral("hey zorvik"))), QStringList {});
    }
};

QTEST_GUILESS_MAIN(WakeSpotterTests)
#include "WakeSpotterTests.moc"
