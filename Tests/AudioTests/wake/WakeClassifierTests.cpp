// SPDX-License-Identifier: Apache-2.0
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/wake/WakeClassifier.h"
#include "ZorvikAudio/wake/WakePhrases.h"
#include "ZorvikAudio/wake/WakeTrainer.h"

#include <QTemporaryDir>
#include <QTest>

#include <random>

namespace {

constexpr int dims = WakeClassifier::dims;

// A toy problem with the shape of the real one: the phrase is two sounds in a row, "hey" (pattern A) a few steps
// before the name (pattern B); B alone or A alone must not fire. Other steps are noise.
WakeExamples toyExamples(int clips, std::mt19937_64& random)
{
    std::normal_distribution<float> noise(0.0f, 1.0f);
    WakeExamples examples;
    for (int c = 0; c < clips; ++c) {
        // The kinds take turns, so a quarter of the clips hold the phrase, and a test can tell a
        // clip's kind from its index alone.
        const int kind = c % 4; // 0: the phrase; 1: the name alone; 2: "hey" alone; 3: neither
        WakeExamples::Sequence s;
        const int steps = 24;
        // One flat array, step after step: value d of a step lies at step * dims + d, the layout
        // that scoreAt() relies on.
        s.embeddings.resize(std::size_t(steps) * dims);
        s.labels.assign(steps, WakeExamples::other);
        for (float& v : s.embeddings)
            v = noise(random);
        // Lifts 16 neighbouring values of one step by three standard deviations of the noise. The
        // two patterns use values 0 to 15 and 40 to 55, so they never overlap.
        const auto paint = [&s](int step, int from) {
            for (int d = from; d < from + 16; ++d)
                s.embeddings[std::size_t(step) * dims + d] += 3.0f;
        };
        if (kind == 0 || kind == 2)
            paint(16, 0); // "hey"
        if (kind == 0 || kind == 1)
            paint(20, 40); // the name
        // Clips with only one of the two sounds weigh more, so that mistaking a part for the
        // phrase costs more in training than mistaking plain noise.
        if (kind == 1 || kind == 2)
            s.weight = 5.0f; // look-alikes
        if (kind == 0) { // just after the name: the phrase; around it, neither
            // Replaces the labels set above: only steps 20 and 21, at and just after the name,
            // count as the phrase, and the rest of the clip is marked unsure rather than other.
            s.labels.assign(steps, WakeExamples::unsure);
            s.labels[20] = WakeExamples::phrase;
            s.labels[21] = WakeExamples::phrase;
        }
        examples.sequences.push_back(std::move(s));
    }
    return examples;
}

// Scores the window whose last step is `end`. The classifier reads WakeClassifier::steps whole
// steps from the pointer, so `end` must be at least steps - 1 and lie inside the sequence.
float scoreAt(const WakeClassifier& c, const WakeExamples::Sequence& s, int end)
{
    return c.score(s.embeddings.data() + std::size_t(end - WakeClassifier::steps + 1) * dims);
}

} // namespace

// Covers the classifier's life: training on labelled sequences, saving and parsing, and the
// phrases it is trained on. The network tests use the toy problem above with fixed seeds, so every
// run sees the same clips; the phrase tests hold the generated texts against Audio::matchesWake,
// the rule that decides what counts as a wake.
class WakeClassifierTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savedClassifierReadsBackAlike()
    {
        std::mt19937_64 random(7);
        const WakeExamples examples = toyExamples(40, random);
        WakeTrainer::Options options;
        options.hidden = 8;
        // Two epochs are enough here: the weights need not be good, only come back from the file
        // unchanged.
        options.epochs = 2;
        auto trained = WakeTrainer::train(QStringLiteral("Nova"), {&examples}, options);
        QVERIFY(trained);
        trained->frontEnd = QStringLiteral("test models 1");
        trained->threshold = 0.7f;
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("nova.wake"));
        QVERIFY(trained->save(path));
        const auto loaded = WakeClassifier::load(path);
        QVERIFY(loaded);
        // Trained as "Nova" and read back as "nova": the name is kept in lower case.
        QCOMPARE(loaded->name, QStringLiteral("nova"));
        QCOMPARE(loaded->frontEnd, QStringLiteral("test models 1"));
        QCOMPARE(loaded->threshold, 0.7f);
        const auto& s = examples.sequences.front();
        QCOMPARE(loaded->score(s.embeddings.data()), trained->score(s.embeddings.data()));
    }

    void damagedFilesAreRefused_data()
    {
        const QByteArray good = WakeClassifier::untrained(QStringLiteral("max"), 4).serialized();
        QByteArray otherMagic = good;
        // Flipping bits with XOR always yields a byte different from the original, whatever it
        // was.
        otherMagic[3] = char(otherMagic[3] ^ 0x55);
        WakeClassifier huge = WakeClassifier::untrained(QStringLiteral("max"), 4);
        // Only the count changes; the weights set up for 4 units are left as they are.
        huge.hidden = 100000; // what a corrupt count would claim
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << good.left(12);
        QTest::newRow("one weight short") << good.chopped(4);
        QTest::newRow("bytes after the end") << good + QByteArray(4, '\0');
        QTest::newRow("another format") << otherMagic;
        QTest::newRow("hidden units out of range") << huge.serialized();
    }
    void damagedFilesAreRefused()
    {
        QFETCH(QByteArray, data);
        // Checked in every row, so that the refusal below can't come from a parser that refuses
        // everything.
        QVERIFY(WakeClassifier::parse(WakeClassifier::untrained(QStringLiteral("max"), 4).serialized()));
        QVERIFY(!WakeClassifier::parse(data));
    }

    // The trained network must need both sounds: the name alone is what fires most wrongly in real speech.
    void trainingLearnsThePhraseNotItsParts()
    {
        std::mt19937_64 random(11);
        const WakeExamples training = toyExamples(400, random);
        // Drawn from the same generator after the training clips, so the noise in these clips is
        // new to the network.
        const WakeExamples heldOut = toyExamples(80, random);
        WakeTrainer::Options options;
        options.hidden = 8;
        options.epochs = 20;
        options.learningRate = 1e-2f; // a small problem: few steps an epoch
        options.weightDecay = 1e-2f;
        std::vector<double> reported;
        const auto c = WakeTrainer::train(
            QStringLiteral("nova"), {&training}, options, [&reported](double f) { reported.push_back(f); });
        QVERIFY(c);
        QVERIFY(!reported.empty());
        // Progress has to finish at exactly 1 and, by the next check, never go backwards.
        QCOMPARE(reported.back(), 1.0);
        QVERIFY(std::is_sorted(reported.begin(), reported.end()));
        int wrong = 0;
        for (std::size_t i = 0; i < heldOut.sequences.size(); ++i) {
            const bool phrase = i % 4 == 0;
            // Step 20 holds the name, so the window ends where a phrase clip is labelled as the
            // phrase.
            const float score = scoreAt(*c, heldOut.sequences[i], 20);
            // Counts misses and false alarms alike. Of the 80 clips 20 hold the phrase, so a
            // network that never fires gets 20 wrong, as does one that also fires on the name
            // alone; the limit of 4 rules out both.
            wrong += phrase != (score >= 0.5f);
        }
        QVERIFY2(wrong <= 4, qPrintable(QStringLiteral("%1 of 80 held-out clips judged wrongly").arg(wrong)));
    }

    void trainingNeedsBothKindsAndStopsWhenCancelled()
    {
        std::mt19937_64 random(3);
        WakeExamples onlyOthers = toyExamples(8, random);
        // Turns the phrase steps of clips 0 and 4 into others, which leaves no positive example,
        // and training must then give no classifier.
        for (auto& s : onlyOthers.sequences)
            std::replace(s.labels.begin(), s.labels.end(), qint8(WakeExamples::phrase), qint8(WakeExamples::other));
        QVERIFY(!WakeTrainer::train(QStringLiteral("nova"), {&onlyOthers}, {}));

        const WakeExamples examples = toyExamples(40, random);
        // Set before training starts, so the examples are fine and only the flag can be the reason
        // for getting nothing back.
        std::atomic<bool> cancelled {true};
        QVERIFY(!WakeTrainer::train(QStringLiteral("nova"), {&examples}, {}, {}, &cancelled));
    }

    void lookalikesAreTrueNegativesByTheWakeRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        // One example of each sort: the name with its first sound changed, the name without "hey",
        // the name inside a sentence, and "hey" before another word.
        QTest::newRow("zorvik") << QStringLiteral("zorvik")
                                << QStringList {QStringLiteral("hey norvik"), QStringLiteral("zorvik"),
                                       QStringLiteral("call zorvik later"), QStringLiteral("hey there")};
        // With a vowel in front, a consonant is added rather than exchanged: "atlas" becomes
        // "batlas".
        QTest::newRow("a name that starts with a vowel")
            << QStringLiteral("atlas") << QStringList {QStringLiteral("hey batlas"), QStringLiteral("say atlas")};
        QTest::newRow("a short name") << QStringLiteral("max") << QStringList {QStringLiteral("hey wax")};
    }
    void lookalikesAreTrueNegativesByTheWakeRule()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        // Words that share beginnings or sounds with the names, so that some of them come close
        // enough to wake and have to be left out.
        const QStringList words {QStringLiteral("zebra"), QStringLiteral("zorro"), QStringLiteral("morbid"),
            QStringLiteral("zodiac"), QStringLiteral("mix"), QStringLiteral("maximum"), QStringLiteral("atlantic"),
            QStringLiteral("antler"), QStringLiteral("attic")};
        std::mt19937_64 random(1);
        const QStringList lookalikes = WakePhrases::lookalikes(name, words, random);
        for (const QString& text : expected)
            QVERIFY2(lookalikes.contains(text), qPrintable(text));
        // A look-alike that matched the wake rule would teach the network to reject what should
        // wake it, so every generated text is checked, not only the expected ones.
        for (const QString& text : lookalikes)
            QVERIFY2(!Audio::matchesWake(text, name), qPrintable(text + QStringLiteral(" would wake")));
        // "hey zorro" is close enough to wake for "zorvik": it must not be trained as a negative.
        QVERIFY(!lookalikes.contains(QStringLiteral("hey zorro")));
        // The opposite holds for the positives: each must match the rule, or training would reward
        // a phrase that doesn't count as a wake.
        for (const QString& text : WakePhrases::positives(name))
            QVERIFY2(Audio::matchesWake(text, name), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(WakeClassifierTests)
#include "WakeClassifierTests.moc"
