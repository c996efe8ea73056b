// SPDX-License-Identifier: Apache-2.0
// zorvik-wake-learn: makes what the wake phrase's classifiers are trained from, and trains them.
//
//   zorvik-wake-learn bank --models DIR --out FILE [--clips N] [--seed S] [--fortunes DIR]
//   zorvik-wake-learn name NAME --models DIR --bank FILE --out FILE [--seed S]
//   zorvik-wake-learn --version
//
// `bank` speaks ordinary passages and keeps their speech embeddings (the negative bank); `name` learns the
// classifier of "hey NAME" against the bank. Both print "progress F" lines (F from 0 to 1) on standard output as
// they go, and say on standard error what went wrong when they fail (exit status 1; 2 for a wrong command line).
// The build runs it for the default name, and the application for a name set at run time, at a low priority.
#include "ZorvikAudio/recognition/linux/EspeakPronouncer.h"
#include "ZorvikAudio/recognition/linux/SphinxModel.h"
#include "ZorvikAudio/wake/WakeNameLearner.h"
#include "ZorvikAudio/wake/WakeNegativeBank.h"
#include "ZorvikAudio/wake/WakeRecipe.h"
#include "ZorvikAudio/wake/linux/OpenCvSpeechEmbedder.h"
#include "ZorvikAudio/wake/linux/WakeModelFolder.h"
#include "ZorvikAudio/wake/linux/WakeSynthesizer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <mutex>

namespace {

// Goes into the build's cache key for what this tool makes: raise it when its output changes for reasons the
// recipe's sources do not show.
constexpr const char* toolVersion = "zorvik-wake-learn 1";

int fail(const QString& why)
{
    std::fprintf(stderr, "zorvik-wake-learn: %s\n", qPrintable(why));
    return 1;
}

// Prints "progress F" whenever the whole percent changes.
class ProgressLine {
public:
    void operator()(double fraction)
    {
        const int percent = int(fraction * 100);
        std::lock_guard guard(lock);
        if (percent == last)
            return;
        last = percent;
        std::printf("progress %.2f\n", fraction);
        std::fflush(stdout);
    }

private:
    std::mutex lock;
    int last = -1;
};

// The name's phones: the pronouncing dictionary's for each word it knows, espeak-ng's for the others.
QStringList phonesOf(const QString& name, const PronouncingDictionary& dictionary)
{
    EspeakPronouncer pronouncer;
    QStringList phones;
    for (const QString& word : name.split(u' ', Qt::SkipEmptyParts)) {
        if (dictionary.contains(word)) {
            phones << dictionary.phones(word);
        } else if (const auto spoken = pronouncer.phones(word)) {
            phones << spoken->split(u' ', Qt::SkipEmptyParts);
        } else {
            return {};
        }
    }
    return phones;
}

struct Models {
    WakeModelFolder folder;
    QString identity;
    WakeClips::EmbedderFactory embedders;
};

std::optional<Models> models(const QString& path, QString* failure)
{
    Models m {WakeModelFolder::at(path), {}, {}};
    if (!m.folder.holdsModels()) {
        *failure = m.folder.missingReason;
        return std::nullopt;
    }
    m.identity = m.folder.identity();
    const WakeModelFolder folder = m.folder;
    m.embedders = [folder] { return std::make_unique<OpenCvSpeechEmbedder>(folder); };
    return m;
}

int makeBank(const QCommandLineParser& options, const WakeRecipe& recipe, quint64 seed)
{
    QString failure;
    const auto m = models(options.value(QStringLiteral("models")), &failure);
    if (!m)
        return fail(failure);
    WakeRecipe bankRecipe = recipe;
    if (options.isSet(QStringLiteral("clips")))
        bankRecipe.bankClips = options.value(QStringLiteral("clips")).toInt();
    const QStringList texts = WakeNegativeBank::passages(options.value(QStringLiteral("fortunes")), bankRecipe);
    if (texts.isEmpty())
        return fail(QStringLiteral("no passages in %1 (the fortunes package)").arg(options.value("fortunes")));
    WakeSynthesizer synthesizer;
    if (!synthesizer.isAvailable())
        return fail(QStringLiteral("espeak-ng does not run"));
    ProgressLine progress;
    const auto bank = WakeNegativeBank::make(
        texts, m->identity, seed, bankRecipe, synthesizer, m->embedders, std::ref(progress), nullptr, &failure);
    if (!bank)
        return fail(failure);
    if (!bank->save(options.value(QStringLiteral("out"))))
        return fail(QStringLiteral("%1 cannot be written").arg(options.value(QStringLiteral("out"))));
    std::fprintf(stderr, "zorvik-wake-learn: a bank of %zu clips, %.2f hours of speech, from %lld passages\n",
        bank->examples.sequences.size(), double(bank->steps()) * 0.08 / 3600, qlonglong(texts.size()));
    return 0;
}

int learnName(const QString& name, const QCommandLineParser& options, const WakeRecipe& recipe, quint64 seed)
{
    QString failure;
    const auto m = models(options.value(QStringLiteral("models")), &failure);
    if (!m)
        return fail(failure);
    const QString bankPath = options.value(QStringLiteral("bank"));
    const auto bank = WakeNegativeBank::load(bankPath);
    if (!bank)
        return fail(QStringLiteral("no negative bank can be read from %1").arg(bankPath));
    if (bank->frontEnd != m->identity)
        return fail(QStringLiteral("the negative bank was made with other speech models"));
    WakeSynthesizer synthesizer;
    if (!synthesizer.isAvailable())
        return fail(QStringLiteral("espeak-ng does not run"));
    const auto sphinx = SphinxModel::forLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto dictionary = sphinx ? PronouncingDictionary::read(sphinx->dictionary) : std::nullopt;
    if (!dictionary)
        std::fprintf(stderr, "zorvik-wake-learn: no pronouncing dictionary: learning without look-alike words\n");

    WakeNameLearner::Inputs inputs;
    inputs.name = name.toLower();
    inputs.dictionary = dictionary ? &*dictionary : nullptr;
    inputs.phones = dictionary ? phonesOf(inputs.name, *dictionary) : QStringList();
    inputs.bank = &*bank;
    inputs.seed = seed;
    ProgressLine progress;
    const WakeNameLearner learner(recipe, synthesizer, m->embedders);
    const WakeNameLearner::Outcome outcome = learner.learn(inputs, std::ref(progress));
    if (!outcome.classifier)
        return fail(outcome.failure);
    if (!outcome.classifier->save(options.value(QStringLiteral("out"))))
        return fail(QStringLiteral("%1 cannot be written").arg(options.value(QStringLiteral("out"))));
    std::fprintf(stderr, "zorvik-wake-learn: learned \"%s\" from %d clips (%d not spoken) and %zu of the bank\n",
        qPrintable(inputs.name), outcome.clips, outcome.unspoken, bank->examples.sequences.size());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Makes the wake phrase's negative bank, or a name's classifier."));
    options.addPositionalArgument(QStringLiteral("command"), QStringLiteral("bank, or name NAME"));
    options.addOptions({
        {QStringLiteral("models"), QStringLiteral("The folder of the wake phrase's speech models."),
            QStringLiteral("dir")},
        {QStringLiteral("out"), QStringLiteral("The file to write."), QStringLiteral("file")},
        {QStringLiteral("bank"), QStringLiteral("The negative bank (name)."), QStringLiteral("file")},
        {QStringLiteral("clips"), QStringLiteral("Passages to speak (bank)."), QStringLiteral("n")},
        {QStringLiteral("seed"), QStringLiteral("What every random draw comes from."), QStringLiteral("n"),
            QStringLiteral("1")},
        {QStringLiteral("fortunes"), QStringLiteral("The fortune databases (bank)."), QStringLiteral("dir"),
            QStringLiteral("/usr/share/games/fortunes")},
        {QStringLiteral("version"), QStringLiteral("Prints the tool's version.")},
    });
    options.process(app);
    if (options.isSet(QStringLiteral("version"))) {
        std::printf("%s\n", toolVersion);
        return 0;
    }
    const QStringList words = options.positionalArguments();
    const QString command = words.value(0);
    bool seedOk = false;
    const quint64 seed = options.value(QStringLiteral("seed")).toULongLong(&seedOk);
    const bool complete = seedOk && options.isSet(QStringLiteral("models")) && options.isSet(QStringLiteral("out"));
    const WakeRecipe recipe;
    if (command == QStringLiteral("bank") && words.size() == 1 && complete)
        return makeBank(options, recipe, seed);
    if (command == QStringLiteral("name") && words.size() == 2 && !words[1].trimmed().isEmpty() && complete
        && options.isSet(QStringLiteral("bank")))
        return learnName(words[1].trimmed(), options, recipe, seed);
    std::fprintf(stderr, "%s", qPrintable(options.helpText()));
    return 2;
}
