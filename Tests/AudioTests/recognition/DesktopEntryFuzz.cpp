// SPDX-License-Identifier: Apache-2.0

// Reads arbitrary bytes as a desktop entry and as espeak-ng phonemes: a kept name is always 2 to 22 characters
// without surrounding blanks, and phones are only ever dictionary phones.
#include "ZorvikAudio/recognition/AppVocabulary.h"
#include "ZorvikAudio/recognition/linux/EspeakPronouncer.h"
#include "ZorvikKit/Text.h"

#include <QSet>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto name = AppVocabulary::desktopEntryName(bytes)) {
        for (const QString& term : AppVocabulary::keyterms({}, {{*name, *name}})) {
            const qsizetype length = Text::length(term);
            const bool blankEdge
                = term.startsWith(u' ') || term.startsWith(u'\t') || term.endsWith(u' ') || term.endsWith(u'\t');
            if (length < 2 || length > 22 || blankEdge)
                std::abort();
        }
    }
    static const QSet<QString> dictionaryPhones {"AA", "AE", "AH", "AO", "AW", "AY", "B", "CH", "D", "DH", "EH", "ER",
        "EY", "F", "G", "HH", "IH", "IY", "JH", "K", "L", "M", "N", "NG", "OW", "OY", "P", "R", "S", "SH", "T", "TH",
        "UH", "UW", "V", "W", "Y", "Z", "ZH"};
    if (const auto phones = EspeakPronouncer::cmuFromEspeak(QString::fromUtf8(bytes)))
        for (const QString& phone : phones->split(u' '))
            if (!dictionaryPhones.contains(phone))
                std::abort();
    return 0;
}
