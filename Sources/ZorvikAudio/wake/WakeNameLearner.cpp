// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakeNameLearner.h"

#include "ZorvikAudio/wake/WakePhonetics.h"
#include "ZorvikAudio/wake/WakePhrases.h"

#include <algorithm>
#include <random>

namespace {

// Of the progress, the share that making the clips takes; training takes the rest.
constexpr double clipShare = 0.9;

} // namespace

WakeNameLearner::WakeNameLearner(
    const WakeRecipe& recipe, SpeechSynthesizer& synthesizer, WakeClips::EmbedderFactory embedders)
    : recipe(recipe)
    , synthesizer(synthesizer)
    , embedders(std::move(embedders))
{
}

// Lists the phrases first, then the lookalikes by spelling, carrier and sound. Each group draws
// its seeds from its own stream, so changing the size of one leaves the seeds of the others as
// they were.
std::vector<WakeClips::Job> WakeNameLearner::jobs(const Inputs& inputs) const
{
    using Stream = WakeClips::Stream;
    const QString name = inputs.name.toLower();
    const quint64 seed = inputs.seed;
    std::vector<WakeClips::Job> out;
    const auto add = [&](WakeClips::Kind kind, const QStringList& texts, int renditions, Stream stream) {
        for (int round = 0; round < renditions; ++round) {
            // The round fills the upper 32 bits and the text's index the lower ones: round 2, text
            // 5 gives 2 × 2^32 + 5. More renditions therefore add seeds without changing the
            // earlier ones.
            for (qsizetype i = 0; i < texts.size(); ++i)
                out.push_back({kind, texts[i], WakeClips::seed(seed, stream, quint64(round) << 32 | quint64(i))});
        }
    };
    const QStringList phrases = WakePhrases::positives(name);
    // Cycles through the phrasings until there are recipe.positives clips: with 3 phrasings, i = 4
    // takes the second. The modulo needs at least one phrasing.
    for (int i = 0; i < recipe.positives; ++i)
        out.push_back(
            {WakeClips::Kind::phrase, phrases[i % phrases.size()], WakeClips::seed(seed, Stream::phrase, quint64(i))});

    std::mt19937_64 order(WakeClips::seed(seed, Stream::lookalikeOrder, 0));
    const QStringList spellingWords = inputs.dictionary ? inputs.dictionary->spellingWords() : QStringList();
    add(WakeClips::Kind::lookalike, WakePhrases::lookalikes(name, spellingWords, order), recipe.spellingRenditions,
        Stream::spelling);
    add(WakeClips::Kind::lookalike, WakePhrases::carriers(name), recipe.carrierRenditions, Stream::carrier);
    // Sound-alikes need the name's phones, a dictionary and the bank's texts, from which the
    // common words are taken; without any one of these, the group is left out.
    if (inputs.dictionary && !inputs.phones.isEmpty() && inputs.bank) {
        const QStringList common = WakePhonetics::commonWords(
            inputs.bank->texts, *inputs.dictionary, recipe.commonWords, recipe.commonWordUses);
        add(WakeClips::Kind::lookalike,
            WakePhonetics::soundAlikes(name, inputs.phones, *inputs.dictionary, common, recipe), recipe.soundRenditions,
            Stream::sound);
    }
    return out;
}

WakeNameLearner::Outcome WakeNameLearner::learn(
    const Inputs& inputs, const Progress& progress, const std::atomic<bool>* cancelled) const
{
    Outcome outcome;
    // Checked before the clips are made, as that takes most of the time.
    if (!inputs.bank || inputs.bank->examples.sequences.empty()) {
        outcome.failure = QStringLiteral("the negative bank is empty");
        return outcome;
    }
    const WakeClips clips(recipe, synthesizer, inputs.bank->leadIns(recipe));
    WakeClips::Made made = clips.makeAll(
        jobs(inputs), embedders,
        [&progress](double done) {
            if (progress)
                progress(done * clipShare);
        },
        cancelled);
    outcome.unspoken = made.unspoken;
    outcome.clips = int(made.sequences.size());
    if (!made.failure.isEmpty()) {
        outcome.failure = made.failure;
        return outcome;
    }
    WakeExamples examples;
    examples.sequences = std::move(made.sequences);
    // Looks at the labels, not the number of clips: spoken lookalikes alone would leave training
    // without a single step that should fire.
    const bool anyPhrase = std::any_of(examples.sequences.begin(), examples.sequences.end(), [](const auto& s) {
        return std::find(s.labels.begin(), s.labels.end(), qint8(WakeExamples::phrase)) != s.labels.end();
    });
    if (!anyPhrase) {
        outcome.failure = QStringLiteral("the synthesiser spoke none of the phrases");
        return outcome;
    }

    WakeTrainer::Options options = recipe.training;
    // Replaces the seed in the recipe's options, so the clips and the training both follow from
    // inputs.seed.
    options.seed = inputs.seed;
    auto classifier = WakeTrainer::train(
        inputs.name.toLower(), {&examples, &inputs.bank->examples}, options,
        [&progress](double done) {
            // Continues where the clips stopped: training half done reports 0.9 + 0.1 × 0.5 =
            // 0.95.
            if (progress)
                progress(clipShare + (1 - clipShare) * done);
        },
        cancelled);
    if (!classifier) {
        // A missing classifier doesn't say why, so the flag is read again to tell a cancelled
        // training from one without usable examples.
        outcome.failure = cancelled && cancelled->load() ? QStringLiteral("cancelled")
                                                         : QStringLiteral("the training had nothing to learn from");
        return outcome;
    }
    // The classifier carries the bank's front-end identity, since it learned from the bank's
    // embeddings.
    classifier->frontEnd = inputs.bank->frontEnd;
    classifier->threshold = recipe.threshold;
    outcome.classifier = std::move(classifier);
    return outcome;
}
