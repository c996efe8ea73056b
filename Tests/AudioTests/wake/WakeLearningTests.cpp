// SPDX-License-Identifier: Apache-2.0
// How a name's classifier is made, over a tone-speaking synthesiser and stand-in models: the clips (speed, lead-in,
// labels, the same clip from the same seed on any thread), the look-alikes by sound, the negative bank and its
// file, and the learner from a name to a classifier.
#include "Support/Audio/FakeSpeechEmbedder.h"
#include "Support/Audio/FakeSpeechSynthesizer.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/wake/PronouncingDictionary.h"
#include "ZorvikAudio/wake/WakeClips.h"
#include "ZorvikAudio/wake/WakeFrontEnd.h"
#include "ZorvikAudio/wake/WakeNameLearner.h"
#include "ZorvikAudio/wake/WakeNegativeBank.h"
#include "ZorvikAudio/wake/WakePhonetics.h"
#include "ZorvikAudio/wake/WakePhrases.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Exercises the making of a wake-name classifier from the parts upwards, with tones for speech and
// fake embedding models, so results are exact and repeatable. Jobs (kind, text, seed) are rendered
// to clips, embedded and labelled per step. Phonetics and the dictionary supply look-alikes,
// passages become the negative bank, and the learner joins these with the bank into a classifier.
// The helpers below build the small recipe, dictionary and bank that the later tests share; each
// call makes a fresh object, so no state passes between tests.
constexpr int step = WakeFrontEnd::stepSamples;

using Labels = std::vector<qint8>;

// A recipe small enough for a test: a few phrases, every look-alike said once, one thread.
WakeRecipe smallRecipe()
{
    // Fields not set here keep their defaults, so tests compare against the recipe's own values,
    // such as its threshold and look-alike weight, rather than against copied numbers.
    WakeRecipe recipe;
    recipe.positives = 10;
    recipe.spellingRenditions = 1;
    recipe.carrierRenditions = 1;
    recipe.soundRenditions = 1;
    recipe.soundAlikes = 4;
    recipe.bankClips = 6;
    recipe.training.epochs = 2;
    recipe.clipThreads = 1;
    return recipe;
}

WakeClips::EmbedderFactory fakeModels()
{
    // Each call of the factory hands over a new embedder that the caller owns, so clips made on
    // several threads need not share one model's state.
    return [] { return std::make_unique<FakeSpeechEmbedder>(); };
}

// Each entry has a job: "mova" and "novo" are one kindred swap from "nova", "no" and "know" sound
// the same but are spelled differently, "nervous" carries stress digits, "nova(2)" is an alternate
// and "o'clock" has an apostrophe. Adding or removing a word changes the exact lists expected
// below.
const QByteArray dictionaryText = "nova N OW V AH\n"
                                  "mova M OW V AH\n"
                                  "novo N OW V OW\n"
                                  "no N OW\n"
                                  "know N OW\n"
                                  "vah V AA\n"
                                  "over OW V ER\n"
                                  "the DH AH\n"
                                  "cat K AE T\n"
                                  "nervous N ER1 V AH0 S\n"
                                  "nova(2) N AA V AH\n"
                                  "o'clock AH K L AA K\n";

// Counts zero crossings upwards: twice the tone's frequency in hertz over a second of samples.
int risingCrossings(const std::vector<float>& samples)
{
    int count = 0;
    // A pair counts when it goes from below zero to zero or above, so a sine gives one count per
    // cycle. Starting at 1 leaves room for the look back and makes empty or single-sample input
    // count 0.
    for (std::size_t i = 1; i < samples.size(); ++i)
        count += samples[i - 1] < 0 && samples[i] >= 0;
    return count;
}

// Ordinary speech as the bank holds it, made by hand: `clips` sequences of tones.
WakeNegativeBank handMadeBank(int clips)
{
    WakeNegativeBank bank;
    bank.frontEnd = QStringLiteral("fake models");
    // All three texts are listed whatever the clip count, so a bank of two clips still offers the
    // third text as a sentence to say before a phrase.
    bank.texts = {QStringLiteral("the cat sat on the mat today"), QStringLiteral("no one knows the way over"),
        QStringLiteral("over and over")};
    FakeSpeechEmbedder models;
    for (int c = 0; c < clips; ++c) {
        // Every clip opens with 24000 zero samples, 1.5 seconds at 16 kHz, before its tones. The
        // text is picked by clip number modulo three and the voice is fixed, so two banks with the
        // same count are identical, which the damage tests rely on.
        std::vector<float> samples(24000, 0.0f);
        const auto said = FakeSpeechSynthesizer::tones(bank.texts[c % bank.texts.size()], QStringLiteral("bank"));
        samples.insert(samples.end(), said.begin(), said.end());
        // The result is dereferenced without a test, which holds as long as the fresh fake models
        // neither refuse nor fail. The vectors are then laid end to end in one flat array, with
        // exactly one label per embedding, so both must grow together.
        const auto embeddings = WakeFrontEnd::embedClip(models, samples.data(), samples.size());
        WakeExamples::Sequence s;
        for (const auto& e : *embeddings)
            s.embeddings.insert(s.embeddings.end(), e.begin(), e.end());
        s.labels.assign(embeddings->size(), WakeExamples::other);
        bank.examples.sequences.push_back(std::move(s));
    }
    return bank;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in "_data" supplies the rows for the
// slot of the same name. The two names must stay in step, or the rows are no longer found.
class WakeLearningTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Steps end at (s + 1) × 1280; the phrase ends at sample `end`.
    void phraseStepsAreLabelledAroundTheEnd_data()
    {
        // The column names and types must match the QFETCH calls exactly. Labels is a plain alias
        // of std::vector<qint8>, which keeps the comma-free type usable inside the macros.
        QTest::addColumn<int>("end");
        QTest::addColumn<Labels>("expected");
        constexpr qint8 o = WakeExamples::other;
        constexpr qint8 p = WakeExamples::phrase;
        constexpr qint8 u = WakeExamples::unsure;
        // A step ending more than 5 steps before the end is other, one ending from a step before to three after is
        // the phrase, those between and after are left out.
        QTest::newRow("inside a step") << 20 * step
                + 300 << Labels {o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, u, u, u, u, p, p, p, p, u, u};
        // This row pins the boundaries, as the phrase ends exactly where step 19 does. Step 14
        // ends exactly 5 steps before and is already unsure, step 18 ends exactly one before and
        // counts as phrase, and step 22, exactly three after, is still phrase. In the row above
        // the end lies 300 samples further on, so step 18 is 1580 samples early, more than 1280,
        // and becomes unsure.
        QTest::newRow("on a step's end") << 20
                * step << Labels {o, o, o, o, o, o, o, o, o, o, o, o, o, o, u, u, u, u, p, p, p, p, p, u, u};
    }
    void phraseStepsAreLabelledAroundTheEnd()
    {
        QFETCH(int, end);
        QFETCH(Labels, expected);
        const WakeRecipe recipe;
        QCOMPARE(WakeClips::labels(WakeClips::Kind::phrase, int(expected.size()), std::size_t(end), recipe), expected);
        // For the other two kinds the end position must have no influence: a look-alike is a
        // counter-example through its whole length, so none of its steps may be unsure or phrase.
        const Labels others(expected.size(), WakeExamples::other);
        QCOMPARE(WakeClips::labels(WakeClips::Kind::lookalike, int(expected.size()), std::size_t(end), recipe), others);
        QCOMPARE(WakeClips::labels(WakeClips::Kind::speech, int(expected.size()), std::size_t(end), recipe), others);
    }

    // Played faster, a clip is shorter and its pitch higher by the same factor.
    void speedChangesLengthAndPitchTogether_data()
    {
        QTest::addColumn<double>("factor");
        QTest::newRow("faster") << 1.15;
        QTest::newRow("slower") << 0.87;
    }
    void speedChangesLengthAndPitchTogether()
    {
        QFETCH(double, factor);
        std::vector<float> tone(16000);
        // The phase of 0.1 starts the sine just above zero, so the first sample is not a
        // borderline crossing.
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(1000 * std::sin(2 * M_PI * 300 * double(i) / 16000 + 0.1));
        const std::vector<float> played = WakeClips::atSpeed(tone, factor);
        // The length is cut to whole samples: 16000 / 1.15 gives 13913 and 16000 / 0.87 gives
        // 18390.
        QCOMPARE(played.size(), std::size_t(16000 / factor));
        // Crossings per sample times the rate gives hertz. A factor of 1.15 should turn 300 Hz
        // into 345 and 0.87 into 261; the 3 Hz of slack covers whole-number counting, where one
        // crossing more or less is worth about 1 Hz.
        const double hertz = risingCrossings(played) * 16000.0 / double(played.size());
        QVERIFY2(std::abs(hertz - 300 * factor) < 3, qPrintable(QString::number(hertz)));
    }

    // The same job makes the same clip; a sentence before the phrase is said in the phrase's voice, and the phrase
    // ends where the clip says, after at least the quiet lead-in.
    void clipsFollowTheirSeed()
    {
        const WakeRecipe recipe;
        FakeSpeechSynthesizer synthesizer;
        const WakeClips clips(recipe, synthesizer, {QStringLiteral("the cat sat down")});
        int withSentence = 0;
        for (quint64 seed = 1; seed <= 12; ++seed) {
            const WakeClips::Job job {WakeClips::Kind::phrase, QStringLiteral("hey nova"), seed};
            // The synthesiser's record grows with every render, so the size beforehand is needed
            // to cut out just the requests that this clip made.
            const auto before = synthesizer.spoken().size();
            const auto clip = clips.render(job);
            QVERIFY(clip);
            const QStringList asked = synthesizer.spoken().mid(before);
            QVERIFY(asked.size() == 1 || asked.size() == 2);
            const QString voice = asked.front().section(u':', 0, 0);
            // The record reads "voice: text". The phrase is asked for first although it is heard
            // last, so its voice is read from the first entry and the sentence at index 1 must
            // repeat it.
            QCOMPARE(asked.front(), voice + QStringLiteral(": hey nova"));
            // The tones are made again to learn the phrase's natural length. Dividing by the
            // fastest speed gives the shortest it can become, so 19200 samples of lead-in plus
            // that length is a lower bound for the end at whatever speed was drawn.
            const std::size_t phrase = FakeSpeechSynthesizer::tones(QStringLiteral("hey nova"), voice).size();
            // The phrase may be played at another speed.
            QVERIFY(clip->textEnd >= std::size_t(1.2 * 16000) + std::size_t(double(phrase) / recipe.fastestSpeed));
            // After the text there must be 0.3 to 0.6 seconds, 4800 to 9600 samples, with up to
            // 16000 more allowed for the room. Without this tail the steps after the end, which
            // carry phrase labels, would be missing.
            QVERIFY(clip->samples.size() >= clip->textEnd + std::size_t(0.3 * 16000));
            QVERIFY(clip->samples.size() <= clip->textEnd + std::size_t(0.6 * 16000) + 16000); // a room's tail at most
            if (asked.size() == 2) {
                ++withSentence;
                QCOMPARE(asked[1], voice + QStringLiteral(": the cat sat down"));
                QVERIFY(clip->textEnd > std::size_t(1.2 * 16000)
                        + FakeSpeechSynthesizer::tones(QStringLiteral("the cat sat down"), voice).size());
            }
            // Rendering again through the same object, after its synthesiser has been used
            // further, shows that the clip depends on the job alone and not on how many were made
            // before.
            const auto again = clips.render(job);
            QVERIFY(again);
            QCOMPARE(again->samples, clip->samples);
            QCOMPARE(again->textEnd, clip->textEnd);
        }
        // Whether a sentence comes first is drawn from the seed, so twelve seeds must show both
        // outcomes. A change in how the seed is used can break this without changing the odds.
        QVERIFY(withSentence > 0 && withSentence < 12);
    }

    // Many threads make what one makes, in the jobs' order; what cannot be spoken is counted and left out.
    void threadsMakeWhatOneMakes()
    {
        WakeRecipe recipe = smallRecipe();
        FakeSpeechSynthesizer synthesizer;
        // Jobs 1 and 5 carry this text, so two of the eight stay unspoken and six sequences
        // remain. The gap closes up: sequence 1 comes from job 2, "call nova".
        synthesizer.refuse(QStringLiteral("hey rova"));
        std::vector<WakeClips::Job> jobs;
        const QStringList texts {QStringLiteral("hey nova"), QStringLiteral("hey rova"), QStringLiteral("call nova"),
            QStringLiteral("over and over")};
        const WakeClips::Kind kinds[] = {
            WakeClips::Kind::phrase, WakeClips::Kind::lookalike, WakeClips::Kind::lookalike, WakeClips::Kind::speech};
        for (int i = 0; i < 8; ++i)
            jobs.push_back({kinds[i % 4], texts[i % 4], quint64(100 + i)});

        const WakeClips one(recipe, synthesizer, {QStringLiteral("so it goes")});
        const WakeClips::Made alone = one.makeAll(jobs, fakeModels());
        QVERIFY(alone.failure.isEmpty());
        QCOMPARE(alone.unspoken, 2);
        QCOMPARE(alone.sequences.size(), std::size_t(6));

        recipe.clipThreads = 3;
        const WakeClips three(recipe, synthesizer, {QStringLiteral("so it goes")});
        // The callback appends to a plain vector without a lock, so the test relies on progress
        // being reported by one thread at a time, even with three workers.
        std::vector<double> reported;
        const WakeClips::Made together = three.makeAll(jobs, fakeModels(), [&](double f) { reported.push_back(f); });
        QCOMPARE(together.sequences.size(), alone.sequences.size());
        for (std::size_t i = 0; i < alone.sequences.size(); ++i) {
            // Exact equality of floats is meant: each clip follows its own seed and text, so which
            // thread made it must not alter a single bit.
            QCOMPARE(together.sequences[i].embeddings, alone.sequences[i].embeddings);
            QCOMPARE(together.sequences[i].labels, alone.sequences[i].labels);
            QCOMPARE(together.sequences[i].weight, alone.sequences[i].weight);
        }
        QCOMPARE(alone.sequences[0].weight, 1.0f); // "hey nova"
        QCOMPARE(alone.sequences[1].weight, recipe.lookalikeWeight); // "call nova"
        // The window from one step before the end to three after it covers four steps when the end
        // falls inside a step and five when it falls on an edge, hence at least 4.
        QVERIFY(
            std::count(alone.sequences[0].labels.begin(), alone.sequences[0].labels.end(), WakeExamples::phrase) >= 4);
        // Progress counts jobs, not sequences: eight reports are due although two jobs gave
        // nothing, otherwise the last could not reach 1.0.
        QCOMPARE(reported.size(), jobs.size());
        QVERIFY(std::is_sorted(reported.begin(), reported.end()));
        QCOMPARE(reported.back(), 1.0);
    }

    void clipMakingStopsOnFailureOrCancel()
    {
        const WakeRecipe recipe = smallRecipe();
        FakeSpeechSynthesizer synthesizer;
        const WakeClips clips(recipe, synthesizer, {});
        const std::vector<WakeClips::Job> jobs(4, {WakeClips::Kind::phrase, QStringLiteral("hey nova"), 1});

        // Here the models cannot be used from the outset, and their own reason must come through
        // word for word so that it can be shown to the user.
        const WakeClips::Made missing = clips.makeAll(jobs, [] {
            auto models = std::make_unique<FakeSpeechEmbedder>();
            models->setUnavailable(QStringLiteral("no wake-phrase model is installed"));
            return models;
        });
        QCOMPARE(missing.failure, QStringLiteral("no wake-phrase model is installed"));
        QVERIFY(missing.sequences.empty());

        const WakeClips::Made broken = clips.makeAll(jobs, [] {
            auto models = std::make_unique<FakeSpeechEmbedder>();
            // These models work at first and fail from a later call, so some clips may already be
            // done; they must be dropped rather than returned as a short set.
            models->failFromCall(20);
            return models;
        });
        QVERIFY(!broken.failure.isEmpty());
        QVERIFY(broken.sequences.empty());

        // The flag is set before the start, so the run must end as cancelled without waiting for a
        // failure. The count of spoken texts covers all three runs of this test.
        const std::atomic<bool> cancelled {true};
        const WakeClips::Made stopped = clips.makeAll(jobs, fakeModels(), {}, &cancelled);
        QCOMPARE(stopped.failure, QStringLiteral("cancelled"));
        QVERIFY(synthesizer.spoken().size() < 20);
    }

    void phoneDistanceWeighsKindredSounds_data()
    {
        // The distance is an edit distance over phones. A swap within vowels or within consonants
        // costs the recipe's 0.6, a swap across the two costs 1, and so does each added phone: "Z
        // AO R" against nothing is 3, and Z for S with IH for AH is 2 × 0.6 = 1.2.
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<double>("expected");
        QTest::newRow("the same") << "N OW V AH"
                                  << "N OW V AH" << 0.0;
        QTest::newRow("a vowel for a vowel") << "N OW V AH"
                                             << "N OW V OW" << 0.6;
        QTest::newRow("a consonant for a consonant") << "N OW V AH"
                                                     << "M OW V AH" << 0.6;
        QTest::newRow("a consonant for a vowel") << "N OW V AH"
                                                 << "N OW V S" << 1.0;
        QTest::newRow("one more") << "N OW V AH"
                                  << "N OW V AH S" << 1.0;
        QTest::newRow("nothing") << ""
                                 << "Z AO R" << 3.0;
        QTest::newRow("two kindred swaps") << "Z AO R V IH K"
                                           << "S AO R V AH K" << 1.2;
    }
    void phoneDistanceWeighsKindredSounds()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(double, expected);
        // Empty parts are skipped because splitting an empty string would otherwise yield one
        // empty phone, and the "nothing" row would no longer compare against an empty list.
        const double got = WakePhonetics::distance(
            a.split(u' ', Qt::SkipEmptyParts), b.split(u' ', Qt::SkipEmptyParts), WakeRecipe().kinSubstitution);
        QVERIFY2(std::abs(got - expected) < 1e-9, qPrintable(QString::number(got)));
    }

    void dictionaryKeepsPlainWordsWithoutStress()
    {
        const PronouncingDictionary dictionary = PronouncingDictionary::parse(dictionaryText);
        QCOMPARE(dictionary.phones(QStringLiteral("nervous")), QStringList({"N", "ER", "V", "AH", "S"}));
        QCOMPARE(dictionary.phones(QStringLiteral("nova")), QStringList({"N", "OW", "V", "AH"})); // not its alternate
        QVERIFY(!dictionary.contains(QStringLiteral("o'clock")));
        // The spelling list is sorted and leaves out "no", although that word is known to the
        // dictionary, as the common-words test shows.
        QCOMPARE(dictionary.spellingWords(),
            QStringList({"cat", "know", "mova", "nervous", "nova", "novo", "over", "the", "vah"}));
    }

    void commonWordsAreTheMostUsedKnownOnes()
    {
        const PronouncingDictionary dictionary = PronouncingDictionary::parse(dictionaryText);
        const QStringList texts {QStringLiteral("Over the cat, over the dog; the zzyzx."),
            QStringLiteral("No cat knows; the zzyzx, the zzyzx. No!")};
        // "the" 5 times, "over", "cat", "no" and "zzyzx" (unknown) 3 or 2 times, the rest once.
        QCOMPARE(WakePhonetics::commonWords(texts, dictionary, 10, 2), QStringList({"the", "over", "cat", "no"}));
        // The third argument caps the list. "over", "cat" and "no" tie at two uses and come in the
        // order they first appear, so a cap of 2 keeps "over". "knows" is not reduced to "know",
        // so it counts as unknown.
        QCOMPARE(WakePhonetics::commonWords(texts, dictionary, 2, 2), QStringList({"the", "over"}));
    }

    // Nearest first; what the wake rule would take for the phrase ("hey novo", "hey no vah") is left out.
    void soundAlikesAreNearAndNeverWake()
    {
        const PronouncingDictionary dictionary = PronouncingDictionary::parse(dictionaryText);
        const QStringList words {"the", "no", "know", "over", "mova", "novo", "vah", "cat", "nervous"};
        WakeRecipe recipe;
        recipe.soundAlikes = 6;
        const QStringList alikes
            = WakePhonetics::soundAlikes(QStringLiteral("nova"), {"N", "OW", "V", "AH"}, dictionary, words, recipe);
        QCOMPARE(alikes.size(), 6);
        // "mova" differs by one consonant, at 0.6. "novo" is just as near but is excluded by the
        // wake rule, while "know vah" shows that a name may also be matched by several words
        // together.
        QCOMPARE(alikes.front(), QStringLiteral("hey mova"));
        QVERIFY(alikes.contains(QStringLiteral("hey know vah")));
        for (const QString& text : alikes) {
            QVERIFY2(!Audio::matchesWake(text, QStringLiteral("nova")), qPrintable(text));
            QVERIFY(text != QStringLiteral("hey nova"));
        }
        // No word in more than two of them.
        for (const QString& word : words) {
            // The leading "hey" is dropped before counting, since it opens the alikes and would
            // break the limit. The limit keeps one near word from filling the list through its
            // combinations.
            const auto uses = std::count_if(
                alikes.begin(), alikes.end(), [&](const QString& t) { return t.split(u' ').mid(1).contains(word); });
            QVERIFY2(uses <= 2, qPrintable(word));
        }
    }

    // The bank's passages: none from the benchmark's databases or the pictures, none with "hey", none mostly of
    // other characters than letters, none too short or too long; an attribution is not read out.
    void bankPassagesLeaveOutWhatMustNotBeSpoken()
    {
        QTemporaryDir folder;
        // The file closes as the lambda returns, so its text is on disk before the passages are
        // read.
        const auto write = [&](const QString& name, const QByteArray& text) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        write(QStringLiteral("fortunes"), "The benchmark speaks this one aloud.\n%\nAnd this one too.\n");
        write(QStringLiteral("riddles"), "What has four legs in the morning?\n");
        write(QStringLiteral("ascii-art"), "A picture of a cat sitting down\n");
        // Each entry between the % lines tests one rule. The café line has nine words and so fits
        // the limit, yet is absent from both results; its byte outside ASCII sets it apart.
        // "heyday" stays because only the whole word "hey" counts.
        write(QStringLiteral("pets"),
            "Dogs come when they are called;\ncats take a message and get back to you.\n\t\t-- Mary Bly\n%\n"
            "Hey, that is my sandwich you have there.\n%\nToo short\n%\n"
            "int main() { return 0; } // {{{ }}} [] <> ** ++ -- ==\n%\n"
            "A caf\xe9 on every corner of the old town.\n%\nCats & dogs <living> together in the house.\n%\n"
            "They say that heyday is over.\n");
        write(QStringLiteral("pets.dat"), "Binary index of the pets database, never read.\n");
        WakeRecipe recipe;
        recipe.bankLongestWords = 9;
        write(QStringLiteral("work"), "One two three four five six seven eight nine ten.\n%\nOne two three.\n");
        // With a limit of nine words the fifteen-word and ten-word passages drop out, while three
        // words are enough to stay. "&" is read as "and" and the angle brackets vanish. The order
        // follows the files, "pets" before "work".
        QCOMPARE(WakeNegativeBank::passages(folder.path(), recipe),
            QStringList({QStringLiteral("Cats and dogs living together in the house."),
                QStringLiteral("They say that heyday is over."), QStringLiteral("One two three.")}));
        recipe.bankLongestWords = 40;
        const QStringList all = WakeNegativeBank::passages(folder.path(), recipe);
        QVERIFY(
            all.contains(QStringLiteral("Dogs come when they are called; cats take a message and get back to you.")));
        // Raising the limit to 40 brings back exactly the two long passages, making five; what
        // other rules excluded stays out.
        QCOMPARE(all.size(), 5);
    }

    void bankReadsBackAlike()
    {
        const WakeNegativeBank bank = handMadeBank(3);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("negatives.bank"));
        QVERIFY(bank.save(path));
        const auto loaded = WakeNegativeBank::load(path);
        QVERIFY(loaded);
        QCOMPARE(loaded->frontEnd, bank.frontEnd);
        QCOMPARE(loaded->texts, bank.texts);
        QCOMPARE(loaded->steps(), bank.steps());
        QCOMPARE(loaded->examples.sequences.size(), bank.examples.sequences.size());
        for (std::size_t s = 0; s < bank.examples.sequences.size(); ++s) {
            const auto& a = bank.examples.sequences[s];
            const auto& b = loaded->examples.sequences[s];
            // A bank holds nothing but ordinary speech, so every label must come back as other.
            QCOMPARE(b.labels, Labels(a.labels.size(), WakeExamples::other));
            QCOMPARE(b.embeddings.size(), a.embeddings.size());
            // Rounding to 16 bits gives an error that grows with the value, so the tolerance is
            // relative above 1 and a fixed 0.001 below it, where a relative one would shrink to
            // nothing near zero.
            for (std::size_t i = 0; i < a.embeddings.size(); ++i) // kept as 16-bit floats
                QVERIFY(
                    std::abs(b.embeddings[i] - a.embeddings[i]) <= 1e-3f * std::max(1.0f, std::abs(a.embeddings[i])));
        }
    }

    void damagedBanksAreRefused_data()
    {
        const QByteArray good = handMadeBank(2).serialized();
        QByteArray otherMagic = good;
        otherMagic[0] = 'X';
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray();
        // Values take two bytes, so dropping two leaves a whole number of values, and adding two
        // zero bytes gives one too many. Neither can be caught by an odd size; the reader must
        // compare against the expected length.
        QTest::newRow("one value short") << good.chopped(2);
        QTest::newRow("bytes after the end") << good + QByteArray(2, '\0');
        QTest::newRow("another format") << otherMagic;
        QTest::newRow("a sequence cut short") << good.left(good.size() / 2);
    }
    void damagedBanksAreRefused()
    {
        QFETCH(QByteArray, data);
        // The undamaged bank is parsed first, so that a reader which refuses everything cannot
        // pass these rows.
        QVERIFY(WakeNegativeBank::parse(handMadeBank(2).serialized()));
        QVERIFY(!WakeNegativeBank::parse(data));
    }

    void bankIsSpokenFromItsPassages()
    {
        const WakeRecipe recipe = smallRecipe();
        FakeSpeechSynthesizer synthesizer;
        QStringList texts;
        for (int i = 0; i < 10; ++i)
            texts << QStringLiteral("passage number %1 of ten").arg(i);
        QString failure;
        const auto bank = WakeNegativeBank::make(
            texts, QStringLiteral("fake models"), 3, recipe, synthesizer, fakeModels(), {}, nullptr, &failure);
        QVERIFY2(bank, qPrintable(failure));
        QCOMPARE(bank->frontEnd, QStringLiteral("fake models"));
        QCOMPARE(bank->texts, texts);
        QCOMPARE(bank->examples.sequences.size(), std::size_t(recipe.bankClips));
        // There are ten passages but six clips, so just six are spoken, one request each and no
        // sentence before them. The bank still keeps all ten texts.
        QCOMPARE(synthesizer.spoken().size(), recipe.bankClips);
        for (const auto& s : bank->examples.sequences)
            QCOMPARE(s.labels, Labels(s.labels.size(), WakeExamples::other));

        FakeSpeechSynthesizer mute;
        // A synthesiser that is not available must give no bank at all, with a reason, rather than
        // an empty bank.
        mute.setAvailable(false);
        QVERIFY(!WakeNegativeBank::make(texts, {}, 3, recipe, mute, fakeModels(), {}, nullptr, &failure));
        QVERIFY(!failure.isEmpty());
    }

    // What a name is learned from: the phrase as often as the recipe says, and look-alikes that never wake.
    void nameJobsFollowTheRecipe()
    {
        const WakeRecipe recipe = smallRecipe();
        FakeSpeechSynthesizer synthesizer;
        const PronouncingDictionary dictionary = PronouncingDictionary::parse(dictionaryText);
        const WakeNegativeBank bank = handMadeBank(2);
        const WakeNameLearner learner(recipe, synthesizer, fakeModels());
        WakeNameLearner::Inputs inputs {QStringLiteral("nova"), {"N", "OW", "V", "AH"}, &dictionary, &bank, 5};
        const auto jobs = learner.jobs(inputs);
        QStringList phrases;
        QSet<quint64> seeds;
        for (const auto& job : jobs) {
            seeds.insert(job.seed);
            if (job.kind == WakeClips::Kind::phrase)
                phrases << job.text;
            else
                QVERIFY2(!Audio::matchesWake(job.text, QStringLiteral("nova")), qPrintable(job.text));
        }
        QCOMPARE(phrases.size(), recipe.positives);
        QCOMPARE(phrases.mid(0, 5), WakePhrases::positives(QStringLiteral("nova")));
        // A set as large as the job list means no seed repeats. Two jobs with the same text and
        // seed would render the same clip twice and add nothing to learn from.
        QCOMPARE(seeds.size(), qsizetype(jobs.size()));
        const auto has = [&](const QString& text) {
            return std::any_of(jobs.begin(), jobs.end(), [&](const auto& j) { return j.text == text; });
        };
        QVERIFY(has(QStringLiteral("hey mova"))); // by sound and by letters
        QVERIFY(has(QStringLiteral("call nova later"))); // a carrier
        QVERIFY(has(QStringLiteral("hey rova"))); // another first sound
        const auto lookalikes = qsizetype(jobs.size()) - phrases.size();
        inputs.seed = 6;
        // Another seed may change how clips sound but not how many there are; the number of
        // phrases, fixed by the recipe, is subtracted from both totals.
        QCOMPARE(qsizetype(learner.jobs(inputs).size()) - phrases.size(), lookalikes);

        WakeRecipe more = recipe;
        more.carrierRenditions = 3;
        const WakeNameLearner thorough(more, synthesizer, fakeModels());
        // Going from one rendition to three adds two jobs per carrier and must leave the other
        // groups of look-alikes untouched.
        QCOMPARE(qsizetype(thorough.jobs(inputs).size()) - phrases.size(),
            lookalikes + 2 * WakePhrases::carriers(QStringLiteral("nova")).size());
    }

    void nameIsLearnedAgainstTheBank()
    {
        const WakeRecipe recipe = smallRecipe();
        FakeSpeechSynthesizer synthesizer;
        const PronouncingDictionary dictionary = PronouncingDictionary::parse(dictionaryText);
        const WakeNegativeBank bank = handMadeBank(3);
        const WakeNameLearner learner(recipe, synthesizer, fakeModels());
        const WakeNameLearner::Inputs inputs {QStringLiteral("nova"), {"N", "OW", "V", "AH"}, &dictionary, &bank, 1};
        std::vector<double> reported;
        const auto outcome = learner.learn(inputs, [&](double f) { reported.push_back(f); });
        QVERIFY2(outcome.classifier, qPrintable(outcome.failure));
        QCOMPARE(outcome.classifier->name, QStringLiteral("nova"));
        // The classifier takes over the bank's front-end name, since its weights fit only
        // embeddings from those same models.
        QCOMPARE(outcome.classifier->frontEnd, bank.frontEnd);
        QCOMPARE(outcome.classifier->threshold, recipe.threshold);
        QCOMPARE(outcome.classifier->hidden, recipe.training.hidden);
        // The job list is built a second time for its length, which works because equal inputs
        // give equal jobs. Nothing is refused here, so every job becomes a clip.
        QCOMPARE(outcome.clips, int(learner.jobs(inputs).size()));
        QVERIFY(std::is_sorted(reported.begin(), reported.end()));
        QCOMPARE(reported.back(), 1.0);
        // Some of the phrases were said after a sentence of the bank's.
        const QStringList spoken = synthesizer.spoken();
        // The part after the voice is compared with the bank's texts, as those sentences serve as
        // lead-ins for the phrases.
        QVERIFY(std::any_of(spoken.begin(), spoken.end(),
            [&](const QString& s) { return bank.texts.contains(s.section(QStringLiteral(": "), 1)); }));
    }

    void learningSaysWhyItMadeNothing()
    {
        WakeRecipe recipe = smallRecipe();
        recipe.spellingRenditions = 0;
        recipe.carrierRenditions = 0;
        FakeSpeechSynthesizer synthesizer;
        const WakeNegativeBank bank = handMadeBank(2);
        const WakeNameLearner learner(recipe, synthesizer, fakeModels());
        // No phones, dictionary or bank are given. The null bank must be reported as an empty one
        // before any speech is made, and the missing dictionary must not be an obstacle in the
        // later calls.
        WakeNameLearner::Inputs inputs {QStringLiteral("nova"), {}, nullptr, nullptr, 1};
        QCOMPARE(learner.learn(inputs).failure, QStringLiteral("the negative bank is empty"));

        inputs.bank = &bank;
        const std::atomic<bool> cancelled {true};
        const auto stopped = learner.learn(inputs, {}, &cancelled);
        QVERIFY(!stopped.classifier);
        QCOMPARE(stopped.failure, QStringLiteral("cancelled"));

        for (const QString& phrase : WakePhrases::positives(QStringLiteral("nova")))
            synthesizer.refuse(phrase);
        // This call passes no cancel flag, so it gets as far as speaking. With every form of the
        // phrase refused there is no positive example, and learning must stop with a reason
        // instead of training on counter-examples alone.
        QCOMPARE(learner.learn(inputs).failure, QStringLiteral("the synthesiser spoke none of the phrases"));
    }
};

// The guiless main runs the slots under a core application, so no display is needed. The moc file
// is included after the class because Q_OBJECT stands in a source file and the generated code
// needs the full definition.
QTEST_GUILESS_MAIN(WakeLearningTests)
#include "WakeLearningTests.moc"
