// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/recognition/linux/EspeakPronouncer.h"
#include "ZorvikAudio/recognition/linux/SphinxModel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <vector>

struct ps_decoder_s;

// pocketsphinx decoders for one model, built on demand and reused (building one takes about half a second), and
// taught the words of contextual strings that their dictionary lacks. Not thread-safe: one thread (the
// recogniser's decode queue) uses it.
class SphinxDecoders {
public:
    SphinxDecoders(SphinxModel model, QString espeakProgram);
    ~SphinxDecoders();
    SphinxDecoders(const SphinxDecoders&) = delete;
    SphinxDecoders& operator=(const SphinxDecoders&) = delete;

    // An idle decoder, or a new one; nothing when the model cannot be loaded.
    ps_decoder_s* acquire();
    // Gives a decoder (between utterances) back for reuse.
    void release(ps_decoder_s* decoder);

    // Teaches the decoder the words of `phrases` it does not know. Returns the lowercase words it had to be
    // taught, now or for an earlier request.
    QSet<QString> teach(ps_decoder_s* decoder, const QStringList& phrases);
    // The decoder's pronunciation of a (lowercase) word, or nothing when it does not know it.
    static std::optional<QString> dictionaryPhones(ps_decoder_s* decoder, const QString& word);

    // How recognised words are written: taught words and words with inner capitals as the phrases spell them
    // ("zorvik" → "Zorvik", "github" → "GitHub"); other words as the recogniser writes them.
    static QHash<QString, QString> spellings(const QStringList& phrases, const QSet<QString>& taught);
    // The words of a phrase as the dictionary can hold them: runs of ASCII letters with inner apostrophes.
    static QStringList wordsOf(const QString& phrase);

private:
    SphinxModel model;
    EspeakPronouncer pronouncer;
    std::vector<ps_decoder_s*> all;
    std::vector<ps_decoder_s*> idle;
    QHash<ps_decoder_s*, QSet<QString>> taught;
};
