// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/recognition/linux/SphinxDecoders.h"

#include <QRegularExpression>

#include <pocketsphinx.h>

namespace {

// Settings that keep one decoding pass well under a tenth of a core per second of audio: a single forward pass
// with phonetic lookahead and tighter per-frame limits.
const char* const decoderTuning[]
    = {"-fwdflat", "no", "-bestpath", "no", "-topn", "2", "-maxhmmpf", "3000", "-maxwpf", "10", "-pl_window", "7"};

// The first letter is passed over, so "GitHub" qualifies and "Zorvik" does not.
bool hasInnerCapital(const QString& word)
{
    for (qsizetype i = 1; i < word.size(); ++i)
        if (word[i].isUpper())
            return true;
    return false;
}

} // namespace

SphinxDecoders::SphinxDecoders(SphinxModel model, QString espeakProgram)
    : model(std::move(model))
    , pronouncer(std::move(espeakProgram))
{
}

// `all` holds each decoder built, whether idle or lent out, so no pointer from acquire may be used
// after this.
SphinxDecoders::~SphinxDecoders()
{
    for (ps_decoder_t* decoder : all)
        ps_free(decoder);
}

// Lends out the decoder returned last, or builds one. A lent decoder stays in `all`, which owns
// it, and keeps the words it was taught.
ps_decoder_t* SphinxDecoders::acquire()
{
    if (!idle.empty()) {
        ps_decoder_t* decoder = idle.back();
        idle.pop_back();
        return decoder;
    }
    if (!model.isInstalled())
        return nullptr;
    const QByteArray am = model.acousticModel.toLocal8Bit();
    const QByteArray lm = model.languageModel.toLocal8Bit();
    const QByteArray dict = model.dictionary.toLocal8Bit();
    // These pointers refer to the three byte arrays above, which must therefore outlive the
    // parsing call.
    std::vector<const char*> args {
        "-hmm", am.constData(), "-lm", lm.constData(), "-dict", dict.constData(), "-logfn", "/dev/null"};
    args.insert(args.end(), std::begin(decoderTuning), std::end(decoderTuning));
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), int32(args.size()), const_cast<char**>(args.data()), TRUE);
    if (!config)
        return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    // ps_init keeps its own reference to the configuration, so this gives up only ours.
    cmd_ln_free_r(config);
    if (decoder)
        all.push_back(decoder);
    return decoder;
}

void SphinxDecoders::release(ps_decoder_t* decoder)
{
    if (decoder)
        idle.push_back(decoder);
}

// Words taught earlier are returned without being added again, words from the decoder's own
// dictionary are left out, and the rest are pronounced and added. A word that gets no
// pronunciation is passed over and does not appear in the result.
QSet<QString> SphinxDecoders::teach(ps_decoder_t* decoder, const QStringList& phrases)
{
    QSet<QString>& known = taught[decoder];
    QSet<QString> needed;
    QStringList missing;
    for (const QString& phrase : phrases) {
        for (const QString& word : wordsOf(phrase)) {
            const QString lower = word.toLower();
            // Asked before the dictionary lookup, because a taught word is found there as well and
            // would then be left out of the result.
            if (known.contains(lower)) {
                needed.insert(lower);
                continue;
            }
            if (!missing.contains(lower) && !dictionaryPhones(decoder, lower))
                missing.append(lower);
        }
    }
    // Pronunciations are collected before anything is added, so the loop below knows which
    // addition is really the last even when some words have none.
    QList<QPair<QByteArray, QByteArray>> additions;
    for (const QString& word : missing)
        if (const auto phones = pronouncer.phones(word))
            additions.append({word.toLatin1(), phones->toLatin1()});
    for (qsizetype i = 0; i < additions.size(); ++i) {
        // The search is rebuilt once, with the last word.
        const bool last = i + 1 == additions.size();
        if (ps_add_word(decoder, additions[i].first.constData(), additions[i].second.constData(), last) >= 0) {
            known.insert(QString::fromLatin1(additions[i].first));
            needed.insert(QString::fromLatin1(additions[i].first));
        }
    }
    return needed;
}

std::optional<QString> SphinxDecoders::dictionaryPhones(ps_decoder_t* decoder, const QString& word)
{
    const QByteArray spelled = word.toLatin1();
    char* phones = ps_lookup_word(decoder, spelled.constData());
    if (!phones)
        return std::nullopt;
    const QString result = QString::fromLatin1(phones);
    // The looked-up string belongs to the caller and is freed once it has been copied.
    ckd_free(phones);
    return result;
}

// Keys are lowercase and the first spelling met wins. With "GitHub Desktop" and nothing taught,
// only github gets an entry, since Desktop has no inner capital.
QHash<QString, QString> SphinxDecoders::spellings(const QStringList& phrases, const QSet<QString>& taught)
{
    QHash<QString, QString> spelling;
    for (const QString& phrase : phrases)
        for (const QString& word : wordsOf(phrase)) {
            const QString lower = word.toLower();
            if ((taught.contains(lower) || hasInnerCapital(word)) && !spelling.contains(lower))
                spelling.insert(lower, word);
        }
    return spelling;
}

// Digits, hyphens and accented letters end a word: "Wi-Fi 6" gives Wi and Fi, while "O'Brien"
// stays whole.
QStringList SphinxDecoders::wordsOf(const QString& phrase)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]+(?:'[A-Za-z]+)*"));
    QStringList words;
    for (auto it = word.globalMatch(phrase); it.hasNext();)
        words.append(it.next().captured());
    return words;
}
