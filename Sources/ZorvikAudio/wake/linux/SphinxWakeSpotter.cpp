// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/linux/SphinxWakeSpotter.h"

#include "ZorvikAudio/recognition/linux/SphinxDecoders.h"
#include "ZorvikAudio/recognition/linux/SphinxDictionary.h"
#include "ZorvikKit/Log.h"

#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <pocketsphinx.h>

#include <algorithm>
#include <limits>

namespace {

constexpr int rate = 16000;
constexpr int samplesPerFrame = rate / 100;
// Audio kept for the confirmation: more than the longest phrase plus its margins.
constexpr std::size_t keptSamples = 8 * rate;
// Keyword spotting looks at the audio in microphone-sized steps, so that a detection is placed within 20 ms.
constexpr std::size_t stepSamples = 320;
// The voice gate. A step is voiced when its power is this many times the noise floor's and above a level that
// a microphone's own hiss stays under (about -56 dBFS); the floor falls at once and rises slowly (a time constant
// of some ten seconds). The spotter also gets the audio this long before a voiced step, to hear the soft onset
// of a phrase ("h"), and this long after the last one, for the pauses between words and the spotter's own lag.
constexpr NoiseFloor::Tuning voiceGate {.overFloor = 4, .quietest = 50.0 * 50.0, .rise = 0.002};
constexpr std::size_t gateLead = rate * 3 / 10;
constexpr std::size_t gateHold = rate;
// Pronunciation variants are combined per phrase; a long name with many variants stays bounded.
constexpr int maxVariantsPerPhrase = 8;

const QStringList cmuVowels {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER", "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
const QStringList cmuPhones {"AA", "AE", "AH", "AO", "AW", "AY", "B", "CH", "D", "DH", "EH", "ER", "EY", "F", "G", "HH",
    "IH", "IY", "JH", "K", "L", "M", "N", "NG", "OW", "OY", "P", "R", "S", "SH", "T", "TH", "UH", "UW", "V", "W", "Y",
    "Z", "ZH"};

// `dictionary` replaces the model's own (a file of the same format).
ps_decoder_t* makeDecoder(const SphinxModel& model, std::vector<const char*> extra, const QString& dictionary = {})
{
    const QByteArray am = model.acousticModel.toLocal8Bit();
    const QByteArray dict = (dictionary.isEmpty() ? model.dictionary : dictionary).toLocal8Bit();
    // Noise removal estimates its floor from the first frames, which makes a fresh decoder deaf to speech that
    // comes right after digital silence; dither keeps silence from being exactly zero. Silence frames are kept so
    // that frame counts stay in step with the audio.
    std::vector<const char*> args {"-hmm", am.constData(), "-dict", dict.constData(), "-logfn", "/dev/null", "-dither",
        "yes", "-seed", "1", "-remove_noise", "no", "-remove_silence", "no"};
    args.insert(args.end(), extra.begin(), extra.end());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), int32(args.size()), const_cast<char**>(args.data()), TRUE);
    if (!config)
        return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);
    return decoder;
}

QString variantWord(const QString& word, int variant)
{
    return variant == 0 ? word : word + QStringLiteral("__") + QString::number(variant);
}

// The dictionary word a segment stands for: "zorvik__1" and "zorvik(2)" are "zorvik".
QString baseWord(QString word)
{
    if (const qsizetype cut = word.indexOf(QStringLiteral("__")); cut > 0)
        word.truncate(cut);
    if (const qsizetype cut = word.indexOf(u'('); cut > 0)
        word.truncate(cut);
    return word;
}

} // namespace

SphinxWakeSpotter::SphinxWakeSpotter(SphinxModel model, QString espeakProgram)
    : SphinxWakeSpotter(std::move(model), std::move(espeakProgram), Tuning())
{
}

SphinxWakeSpotter::SphinxWakeSpotter(SphinxModel model, QString espeakProgram, Tuning tuning)
    : model(std::move(model))
    , pronouncer(std::move(espeakProgram))
    , tuning(tuning)
    , noiseFloor(voiceGate)
{
}

SphinxWakeSpotter::~SphinxWakeSpotter()
{
    if (spotter && inUtterance)
        ps_end_utt(spotter);
    for (ps_decoder_t* decoder : {spotter, aligner, phoneLoop})
        if (decoder)
            ps_free(decoder);
}

QStringList SphinxWakeSpotter::variants(const QString& phones)
{
    const QStringList list = phones.split(u' ', Qt::SkipEmptyParts);
    QStringList withoutR;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const bool afterVowel = i > 0 && cmuVowels.contains(list[i - 1]);
        const bool beforeConsonant = i + 1 == list.size() || !cmuVowels.contains(list[i + 1]);
        if (list[i] == u"R" && afterVowel && beforeConsonant)
            continue;
        withoutR.append(list[i]);
    }
    QStringList result {list.join(u' ')};
    const QString other = withoutR.join(u' ');
    if (!other.isEmpty() && other != result.first())
        result.append(other);
    return result;
}

QStringList SphinxWakeSpotter::spottedPhrases(const QStringList& phrases)
{
    QList<QStringList> candidates;
    for (const QString& phrase : phrases) {
        QStringList words;
        for (const QString& word : SphinxDecoders::wordsOf(phrase))
            words.append(word.toLower());
        if (!words.isEmpty() && !candidates.contains(words))
            candidates.append(words);
    }
    auto containedIn = [](const QStringList& inner, const QStringList& outer) {
        if (inner.size() >= outer.size())
            return false;
        for (qsizetype start = 0; start + inner.size() <= outer.size(); ++start)
            if (outer.mid(start, inner.size()) == inner)
                return true;
        return false;
    };
    QStringList spotted;
    for (const QStringList& words : candidates) {
        const bool covered = std::any_of(
            candidates.begin(), candidates.end(), [&](const QStringList& other) { return containedIn(words, other); });
        if (!covered)
            spotted.append(words.join(u' '));
    }
    return spotted;
}

bool SphinxWakeSpotter::build()
{
    if (spotter)
        return true;
    if (broken || !model.isInstalled())
        return false;
    // None of them holds the model's dictionary (most of a decoder's memory): each is taught the few words it needs.
    QTemporaryFile fewWords;
    if (!fewWords.open())
        return false;
    fewWords.write("sil SIL\n");
    fewWords.flush();
    const QByteArray plp = QByteArray::number(tuning.phoneLoopProbability, 'g', 6);
    spotter = makeDecoder(model, {"-kws_plp", plp.constData()}, fewWords.fileName());
    aligner = makeDecoder(model, {"-lw", "2"}, fewWords.fileName());
    phoneLoop = makeDecoder(model, {"-lw", "1"}, fewWords.fileName());
    QStringList loopWords;
    for (const QString& phone : cmuPhones) {
        const QByteArray word = "ph_" + phone.toLower().toLatin1();
        if (phoneLoop)
            ps_add_word(phoneLoop, word.constData(), phone.toLatin1().constData(), FALSE);
        loopWords.append(QString::fromLatin1(word));
    }
    const QByteArray loop
        = "#JSGF V1.0;\ngrammar loop;\npublic <loop> = ( " + loopWords.join(" | ").toLatin1() + " )+;\n";
    if (!spotter || !aligner || !phoneLoop || ps_set_jsgf_string(phoneLoop, "loop", loop.constData()) < 0
        || ps_set_search(phoneLoop, "loop") < 0) {
        for (ps_decoder_t** decoder : {&spotter, &aligner, &phoneLoop})
            if (*decoder)
                ps_free(std::exchange(*decoder, nullptr));
        broken = true;
        Log::write(QStringLiteral("[ZorvikAudio][wake] the phrase spotter could not load the speech model"));
        return false;
    }
    return true;
}

bool SphinxWakeSpotter::listenFor(const QStringList& wanted)
{
    const QStringList spotted = spottedPhrases(wanted);
    if (spotted == configuredFor && spotter)
        return !phrases.empty();
    if (!build())
        return false;
    if (inUtterance) {
        ps_end_utt(spotter);
        inUtterance = false;
    }
    phrases.clear();
    keywordPhrase.clear();
    configuredFor = spotted;

    QSet<QString> allWords;
    for (const QString& text : spotted)
        for (const QString& word : text.split(u' '))
            allWords.insert(word);
    const QHash<QString, QString> listed = SphinxDictionary::pronunciations(model.dictionary, allWords);

    QString keyphrases;
    for (const QString& text : spotted) {
        // The pronunciations of every word: as taught before, else the dictionary's, else espeak-ng's, each with
        // its variants.
        QList<QStringList> wordVariants;
        const QStringList words = text.split(u' ');
        for (const QString& word : words) {
            std::optional<QString> phones = SphinxDecoders::dictionaryPhones(aligner, word);
            if (!phones && listed.contains(word))
                phones = listed.value(word);
            if (!phones)
                phones = pronouncer.phones(word);
            if (!phones) {
                wordVariants.clear();
                break;
            }
            QStringList names;
            const QStringList alternatives = variants(*phones);
            for (int v = 0; v < alternatives.size(); ++v) {
                const QString name = variantWord(word, v);
                for (ps_decoder_t* decoder : {spotter, aligner})
                    if (!SphinxDecoders::dictionaryPhones(decoder, name))
                        ps_add_word(
                            decoder, name.toLatin1().constData(), alternatives[v].toLatin1().constData(), FALSE);
                names.append(name);
            }
            wordVariants.append(names);
        }
        if (wordVariants.isEmpty())
            continue;

        // Keyword spotting takes every combination of variants; the confirmation a grammar of alternatives.
        QStringList combinations {QString()};
        for (const QStringList& names : wordVariants) {
            QStringList next;
            for (const QString& prefix : combinations)
                for (const QString& name : names)
                    if (next.size() < maxVariantsPerPhrase)
                        next.append(prefix.isEmpty() ? name : prefix + u' ' + name);
            combinations = next;
        }
        QStringList grammarWords;
        for (const QStringList& names : wordVariants)
            grammarWords.append(QStringLiteral("( ") + names.join(QStringLiteral(" | ")) + QStringLiteral(" )"));
        const QByteArray search = "phrase" + QByteArray::number(qulonglong(phrases.size()));
        const QByteArray grammar
            = "#JSGF V1.0;\ngrammar phrase;\npublic <phrase> = " + grammarWords.join(u' ').toLatin1() + ";\n";
        if (ps_set_jsgf_string(aligner, search.constData(), grammar.constData()) < 0)
            continue;
        QString reported = text;
        for (const QString& given : wanted)
            if (SphinxDecoders::wordsOf(given).join(u' ').toLower() == text) {
                reported = given;
                break;
            }
        phrases.push_back({reported, words});
        const QString threshold = QString::number(tuning.keywordThreshold, 'g', 6);
        for (const QString& combination : combinations) {
            keyphrases += combination + QStringLiteral(" /") + threshold + QStringLiteral("/\n");
            keywordPhrase.insert(combination, phrases.size() - 1);
        }
    }
    if (phrases.empty())
        return false;

    QTemporaryFile list;
    if (!list.open())
        return false;
    list.write(keyphrases.toLatin1());
    list.flush();
    if (ps_set_kws(spotter, "wake", list.fileName().toLocal8Bit().constData()) < 0
        || ps_set_search(spotter, "wake") < 0) {
        phrases.clear();
        return false;
    }
    restart();
    return true;
}

void SphinxWakeSpotter::restart()
{
    if (!spotter || phrases.empty())
        return;
    if (inUtterance)
        ps_end_utt(spotter);
    recent.clear();
    dropped = 0;
    fed = 0;
    decodedUpTo = 0;
    openUntil = 0;
    decoded = 0;
    decodedRuns.clear();
    pending.reset();
    inUtterance = ps_start_utt(spotter) >= 0;
    // Detections the spotter still lists belong to earlier audio.
    for (ps_seg_t* seg = ps_seg_iter(spotter); seg; seg = ps_seg_next(seg)) {
        int start = 0;
        int end = 0;
        ps_seg_frames(seg, &start, &end);
        lastDetectionEnd = std::max(lastDetectionEnd, end);
    }
}

void SphinxWakeSpotter::finish()
{
    if (spotter && inUtterance)
        ps_end_utt(spotter);
    inUtterance = false;
    pending.reset();
}

std::optional<QString> SphinxWakeSpotter::feed(const qint16* samples, std::size_t count)
{
    if (!spotter || phrases.empty())
        return std::nullopt;
    if (!inUtterance)
        restart();
    if (!inUtterance)
        return std::nullopt;
    for (std::size_t offset = 0; offset < count; offset += stepSamples) {
        const std::size_t n = std::min(stepSamples, count - offset);
        recent.insert(recent.end(), samples + offset, samples + offset + n);
        fed += n;
        if (recent.size() > keptSamples) {
            const std::size_t excess = recent.size() - keptSamples;
            recent.erase(recent.begin(), recent.begin() + std::ptrdiff_t(excess));
            dropped += excess;
        }
        if (voiced(samples + offset, n))
            openUntil = fed + gateHold;
        if (fed <= openUntil)
            decodeUpTo(fed);

        if (!pending) {
            for (ps_seg_t* seg = ps_seg_iter(spotter); seg; seg = ps_seg_next(seg)) {
                int start = 0;
                int end = 0;
                ps_seg_frames(seg, &start, &end);
                if (end <= lastDetectionEnd)
                    continue;
                lastDetectionEnd = end;
                const auto phrase = keywordPhrase.constFind(QString::fromLatin1(ps_seg_word(seg)).simplified());
                if (phrase == keywordPhrase.cend() || pending)
                    continue;
                // The spotter reports a set number of frames after the phrase ended; its frames count only the
                // audio it decoded (not what the voice gate held back), and they are placed back in the stream.
                const int endFrame = std::max(0, ps_get_n_frames(spotter) - tuning.detectionLagFrames);
                const int startFrame = std::max(0, endFrame - (end - start));
                const std::size_t phraseStart = streamPosition(std::size_t(startFrame) * samplesPerFrame);
                const std::size_t phraseEnd = streamPosition(std::size_t(endFrame + 1) * samplesPerFrame);
                const auto before = std::size_t(tuning.marginBefore * rate);
                const auto after = std::size_t(tuning.marginAfter * rate);
                const std::size_t windowStart = phraseStart > before ? phraseStart - before : 0;
                // How far the phrase stood above the spotter's own phone loop, per frame.
                int32 acoustic = 0;
                int32 language = 0;
                int32 backoff = 0;
                const double spotted = double(ps_seg_prob(seg, &acoustic, &language, &backoff)) / (end - start + 1);
                pending = Pending {
                    std::max(windowStart, dropped), phraseEnd + after, phraseEnd, std::size_t(*phrase), spotted};
            }
        }
        if (pending && fed >= pending->end) {
            const Pending candidate = *pending;
            pending.reset();
            if (confirm(candidate))
                return phrases[candidate.phrase].reported;
        }
    }
    return std::nullopt;
}

bool SphinxWakeSpotter::voiced(const qint16* samples, std::size_t count)
{
    if (count == 0)
        return false;
    double power = 0;
    for (std::size_t i = 0; i < count; ++i)
        power += double(samples[i]) * double(samples[i]);
    power /= double(count);
    return noiseFloor.loud(power);
}

// Decodes the kept audio from where the spotter got to (or the gate's lead before `end`) up to `end`.
void SphinxWakeSpotter::decodeUpTo(std::size_t end)
{
    const std::size_t lead = end > gateLead ? end - gateLead : 0;
    std::size_t from = std::max({decodedUpTo, lead, dropped});
    if (from < end && (decodedRuns.empty() || from != decodedUpTo)) {
        decodedRuns.push_back({decoded, from});
        while (decodedRuns.size() > 1 && decodedRuns[1].stream <= dropped)
            decodedRuns.pop_front();
    }
    std::vector<qint16> step;
    while (from < end) {
        const std::size_t n = std::min(stepSamples, end - from);
        const auto first = recent.begin() + std::ptrdiff_t(from - dropped);
        step.assign(first, first + std::ptrdiff_t(n));
        ps_process_raw(spotter, step.data(), step.size(), FALSE, FALSE);
        decoded += n;
        from += n;
    }
    decodedUpTo = end;
}

std::size_t SphinxWakeSpotter::streamPosition(std::size_t decodedSample) const
{
    auto run = std::upper_bound(decodedRuns.begin(), decodedRuns.end(), decodedSample,
        [](std::size_t sample, const DecodedRun& r) { return sample < r.decoded; });
    if (run == decodedRuns.begin())
        return decodedRuns.empty() ? decodedSample : decodedRuns.front().stream;
    --run;
    return run->stream + (decodedSample - run->decoded);
}

std::vector<SphinxWakeSpotter::Segment> SphinxWakeSpotter::align(
    ps_decoder_s* decoder, const std::vector<qint16>& window)
{
    std::vector<Segment> segments;
    if (ps_start_utt(decoder) < 0)
        return segments;
    // The whole window at once: its feature normalisation comes from the window itself.
    ps_process_raw(decoder, window.data(), window.size(), FALSE, TRUE);
    ps_end_utt(decoder);
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
        Segment segment;
        ps_seg_frames(seg, &segment.startFrame, &segment.endFrame);
        int32 language = 0;
        int32 backoff = 0;
        ps_seg_prob(seg, &segment.acousticScore, &language, &backoff);
        segment.word = QString::fromLatin1(ps_seg_word(seg));
        segments.push_back(segment);
    }
    return segments;
}

bool SphinxWakeSpotter::confirm(const Pending& candidate)
{
    const std::size_t phraseIndex = candidate.phrase;
    const Phrase& phrase = phrases[phraseIndex];
    const std::size_t windowStart = candidate.start;
    const std::size_t windowEnd = std::min(candidate.end, fed);
    if (windowStart < dropped || windowEnd <= windowStart)
        return false;
    const std::vector<qint16> window(
        recent.begin() + std::ptrdiff_t(windowStart - dropped), recent.begin() + std::ptrdiff_t(windowEnd - dropped));

    const QByteArray search = "phrase" + QByteArray::number(qulonglong(phraseIndex));
    if (ps_set_search(aligner, search.constData()) < 0)
        return false;
    const std::vector<Segment> aligned = align(aligner, window);
    const std::vector<Segment> free = align(phoneLoop, window);
    if (aligned.empty() || free.empty())
        return false;
    // Frame numbers of either decoder count from its own first segment, which starts the window.
    const int alignedBase = aligned.front().startFrame;
    const int freeBase = free.front().startFrame;

    auto freeScore = [&](int start, int end) {
        double score = 0;
        for (const Segment& segment : free) {
            const int from = std::max(segment.startFrame - freeBase, start);
            const int to = std::min(segment.endFrame - freeBase, end);
            if (to >= from)
                score += double(segment.acousticScore) * (to - from + 1) / (segment.endFrame - segment.startFrame + 1);
        }
        return score;
    };

    // The score of the candidate: the name's fit (its worst word's margin when it has several), the first word's
    // ("hey": short, so it only counts up to a point) and the spotter's own score, weighted.
    qsizetype index = 0;
    const bool leadingWord = phrase.words.size() > 1;
    double firstMargin = tuning.firstWordCap;
    double nameMargin = std::numeric_limits<double>::infinity();
    QStringList margins;
    std::size_t alignedEnd = candidate.phraseEnd;
    for (const Segment& segment : aligned) {
        if (index >= phrase.words.size() || baseWord(segment.word) != phrase.words[index])
            continue; // silence and noise between the words
        const int start = segment.startFrame - alignedBase;
        const int end = segment.endFrame - alignedBase;
        alignedEnd = windowStart + std::size_t(end + 1) * samplesPerFrame;
        const double margin = (segment.acousticScore - freeScore(start, end)) / double(end - start + 1);
        if (index == 0 && leadingWord)
            firstMargin = std::min(margin, tuning.firstWordCap);
        else
            nameMargin = std::min(nameMargin, margin);
        margins.append(QStringLiteral("%1:%2/%3").arg(segment.word).arg(margin, 0, 'f', 2).arg(end - start + 1));
        ++index;
    }
    const double score
        = nameMargin + tuning.firstWordWeight * firstMargin + tuning.spottedWeight * candidate.spottedPerFrame;
    const bool fits = index == phrase.words.size() && score >= tuning.phraseFit;
    Log::write(QStringLiteral("[ZorvikAudio][wake] candidate %1 %2 spotted:%3 score:%4 (word:margin/frames)")
                   .arg(fits ? QStringLiteral("confirmed") : QStringLiteral("rejected"), margins.join(u' '))
                   .arg(candidate.spottedPerFrame, 0, 'f', 2)
                   .arg(score, 0, 'f', 2));
    if (fits)
        confirmedEnd = alignedEnd;
    return fits;
}
