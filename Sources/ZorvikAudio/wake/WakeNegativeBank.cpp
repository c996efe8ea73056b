// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakeNegativeBank.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>

namespace {

// "ZWKB", then a format number that changes whenever the layout does.
constexpr quint32 magic = 0x5a574b42;
// parse() accepts this number alone and converts nothing, so raising it makes each bank saved
// before unreadable.
constexpr quint32 format = 1;
constexpr int dims = WakeClassifier::dims;
// Far more than an hour of speech holds; a larger count is a damaged file.
constexpr qint32 mostSequences = 1 << 20;
// Also keeps parse()'s byte count within the int that readRawData() takes: 2^20 steps of 96
// two-byte values are 201,326,592 bytes.
constexpr qint32 mostSteps = 1 << 20;
constexpr qint32 mostTexts = 1 << 20;

// Splits at spaces only, so a tab or newline would join two words into one; passages() simplifies
// its text before counting.
int wordCount(const QString& text)
{
    return int(text.split(u' ', Qt::SkipEmptyParts).size());
}

} // namespace

// Files are read in name order, so the same folder gives the same list; make()'s seeded draw
// repeats only if the list does. A file that cannot be opened is passed over.
QStringList WakeNegativeBank::passages(const QString& folder, const WakeRecipe& recipe)
{
    // The wake benchmark's corpus speaks these: never trained on. The two art databases are pictures.
    static const QStringList left {QStringLiteral("fortunes"), QStringLiteral("literature"), QStringLiteral("riddles"),
        QStringLiteral("ascii-art"), QStringLiteral("art")};
    static const QRegularExpression hey(QStringLiteral("\\bhey\\b"), QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    const QDir dir(folder);
    for (const QString& base : dir.entryList(QDir::Files, QDir::Name)) {
        // A dot marks companions such as "fortunes.dat", the index kept beside a fortune database.
        if (base.contains(u'.') || left.contains(base))
            continue;
        QFile file(dir.filePath(base));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Latin-1 gives one character per byte and cannot fail, so a byte above 127 survives to be
        // caught by the ASCII test below.
        const QString whole = QString::fromLatin1(file.readAll());
        for (const QString& chunk : whole.split(QStringLiteral("\n%\n"))) {
            QStringList lines;
            for (const QString& line : chunk.split(u'\n')) {
                if (!line.trimmed().startsWith(QStringLiteral("--"))) // the attribution
                    lines << line;
            }
            QString text = lines.join(u' ').simplified();
            const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
            const int words = wordCount(text);
            // The empty test is needed because all_of() is true of an empty text. Both word limits
            // are inclusive, and "hey" counts only as a whole word: "they" stays, "Hey," drops the
            // passage.
            if (text.isEmpty() || !ascii || words < recipe.bankShortestWords || words > recipe.bankLongestWords
                || hey.match(text).hasMatch())
                continue;
            // Spaces count towards the length: "to be or not to be" has 13 letters in 18
            // characters (0.72) and stays, "a = b + c" has 3 in 9 and goes.
            const auto letters = std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); });
            if (double(letters) < 0.6 * double(text.size()))
                continue;
            text.replace(u'<', u' ').replace(u'>', u' ').replace(QStringLiteral("&"), QStringLiteral(" and "));
            out << text.simplified();
        }
    }
    return out;
}

// Shuffles a copy of the passages by the seed and speaks the first `bankClips` of them, or each
// one once when there are fewer.
std::optional<WakeNegativeBank> WakeNegativeBank::make(const QStringList& texts, const QString& frontEnd, quint64 seed,
    const WakeRecipe& recipe, SpeechSynthesizer& synthesizer, const WakeClips::EmbedderFactory& embedders,
    const WakeClips::Progress& progress, const std::atomic<bool>* cancelled, QString* failure)
{
    QStringList chosen = texts;
    std::mt19937_64 random(WakeClips::seed(seed, WakeClips::Stream::bankOrder, 0));
    std::shuffle(chosen.begin(), chosen.end(), random);
    std::vector<WakeClips::Job> jobs;
    // Each clip's seed comes from its place in the draw, not from a generator shared between
    // clips, so it does not depend on the order in which clips get made.
    for (qsizetype i = 0; i < std::min<qsizetype>(chosen.size(), recipe.bankClips); ++i)
        jobs.push_back(
            {WakeClips::Kind::speech, chosen[i], WakeClips::seed(seed, WakeClips::Stream::bankClip, quint64(i))});

    const WakeClips clips(recipe, synthesizer, {});
    WakeClips::Made made = clips.makeAll(jobs, embedders, progress, cancelled);
    // No sequences at all counts as a failure too, so a bank returned from here holds at least
    // one.
    if (made.failure.isEmpty() && made.sequences.empty())
        made.failure = QStringLiteral("the synthesiser spoke none of the passages");
    if (!made.failure.isEmpty()) {
        if (failure)
            *failure = made.failure;
        return std::nullopt;
    }
    WakeNegativeBank bank;
    bank.frontEnd = frontEnd;
    // The whole list, not just the passages drawn: leadIns() chooses from it.
    bank.texts = texts;
    bank.examples.sequences = std::move(made.sequences);
    return bank;
}

QStringList WakeNegativeBank::leadIns(const WakeRecipe& recipe) const
{
    QStringList out;
    for (const QString& text : texts) {
        const int words = wordCount(text);
        if (words >= recipe.leadInShortestWords && words <= recipe.leadInLongestWords)
            out << text;
    }
    return out;
}

qint64 WakeNegativeBank::steps() const
{
    qint64 total = 0;
    for (const auto& sequence : examples.sequences)
        total += sequence.steps();
    return total;
}

// Labels and weights are not written, since they are the same throughout a bank; parse() sets the
// labels again. The order of the fields here must match the order parse() reads them in.
QByteArray WakeNegativeBank::serialized() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // Fixes how strings and lists are encoded whatever Qt runs this; parse() has to set the same
    // version.
    out.setVersion(QDataStream::Qt_6_0);
    out << magic << format << frontEnd << texts << qint32(examples.sequences.size());
    std::vector<quint16> values;
    for (const auto& sequence : examples.sequences) {
        out << qint32(sequence.steps());
        values.resize(sequence.embeddings.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            // The stream's own integers are big-endian by default, but these values go out raw, so
            // their byte order is set here. A value too large for 16 bits becomes infinite, which
            // parse() refuses.
            values[i] = qToLittleEndian(std::bit_cast<quint16>(qfloat16(sequence.embeddings[i])));
        }
        out.writeRawData(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(quint16)));
    }
    return data;
}

std::optional<WakeNegativeBank> WakeNegativeBank::parse(const QByteArray& data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 fileMagic = 0;
    quint32 fileFormat = 0;
    in >> fileMagic >> fileFormat;
    if (fileMagic != magic || fileFormat != format)
        return std::nullopt;
    WakeNegativeBank bank;
    qint32 count = 0;
    in >> bank.frontEnd >> bank.texts >> count;
    // The counts are checked before the loop relies on them; a stream that ran short shows in its
    // status.
    if (in.status() != QDataStream::Ok || count < 0 || count > mostSequences || bank.texts.size() > mostTexts)
        return std::nullopt;
    std::vector<quint16> values;
    for (qint32 k = 0; k < count; ++k) {
        WakeExamples::Sequence& sequence = bank.examples.sequences.emplace_back();
        qint32 steps = -1;
        in >> steps;
        if (in.status() != QDataStream::Ok || steps < 0 || steps > mostSteps)
            return std::nullopt;
        values.resize(std::size_t(steps) * dims);
        const auto bytes = qint64(values.size() * sizeof(quint16));
        if (in.readRawData(reinterpret_cast<char*>(values.data()), int(bytes)) != bytes)
            return std::nullopt;
        sequence.embeddings.resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            sequence.embeddings[i] = float(std::bit_cast<qfloat16>(qFromLittleEndian(values[i])));
            // One NaN or infinity would spread through the trainer's sums into the mean and scale
            // of its input, and from there into every score.
            if (!std::isfinite(sequence.embeddings[i]))
                return std::nullopt;
        }
        sequence.labels.assign(std::size_t(steps), WakeExamples::other);
    }
    // Bytes left over mean that the counts do not describe the file, so it is refused as a short
    // one is.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return bank;
}

bool WakeNegativeBank::save(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = serialized();
    // Until commit() the data is in a temporary file; after a short write commit() is not reached,
    // and whatever was at `path` stays as it was.
    return file.write(data) == data.size() && file.commit();
}

std::optional<WakeNegativeBank> WakeNegativeBank::load(const QString& path)
{
    QFile file(path);
    // An hour of speech is about 10 MB; anything far larger is not a bank.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 512 * 1024 * 1024)
        return std::nullopt;
    return parse(file.readAll());
}
