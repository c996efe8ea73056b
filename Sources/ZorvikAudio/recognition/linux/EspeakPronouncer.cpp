// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/recognition/linux/EspeakPronouncer.h"

#include "ZorvikKit/Log.h"

#include <QProcess>
#include <QStringList>

namespace {

// Turns a word into CMU phones by running espeak-ng and mapping its phoneme mnemonics through a
// fixed table. phones answers from its cache when it can; otherwise it starts the process, writes
// the word to it and gives the output to cmuFromEspeak, which looks up each token here. One token
// without a mapping rejects the whole word, so a partial pronunciation is not returned. The cache
// is an unguarded member, so calls on one object must not overlap.
const QHash<QString, QString>& phonemeTable()
{
    // A value may hold two phones, as for "A@", or none, as for "r-", which drops the token
    // without failing the word. Case matters: "t" is T but "T" is TH.
    static const QHash<QString, QString> table {
        // consonants
        {"p", "P"},
        {"b", "B"},
        {"t", "T"},
        {"d", "D"},
        {"k", "K"},
        {"g", "G"},
        {"f", "F"},
        {"v", "V"},
        {"T", "TH"},
        {"D", "DH"},
        {"s", "S"},
        {"z", "Z"},
        {"S", "SH"},
        {"Z", "ZH"},
        {"h", "HH"},
        {"m", "M"},
        {"n", "N"},
        {"N", "NG"},
        {"l", "L"},
        {"r", "R"},
        {"w", "W"},
        {"j", "Y"},
        {"tS", "CH"},
        {"dZ", "JH"},
        {"x", "K"},
        {"t#", "T"},
        {"d#", "D"},
        {"?", "T"},
        {"n-", "AH N"},
        {"m-", "AH M"},
        {"l-", "AH L"},
        {"@L", "AH L"},
        // a linking r after a vowel that already carries the r colour
        {"r-", ""},
        // vowels
        {"a", "AE"},
        {"aa", "AE"},
        {"a#", "AH"},
        {"A:", "AA"},
        {"A@", "AA R"},
        {"0", "AA"},
        {"0#", "AA"},
        {"O:", "AO"},
        {"O", "AO"},
        {"O@", "AO R"},
        {"o@", "AO R"},
        {"OI", "OY"},
        {"V", "AH"},
        {"@", "AH"},
        {"@2", "AH"},
        {"@5", "AH"},
        {"@#", "AH"},
        {"3", "ER"},
        {"3:", "ER"},
        {"E", "EH"},
        {"E2", "EH"},
        {"E#", "EH"},
        {"e", "EH"},
        {"e@", "EH R"},
        {"eI", "EY"},
        {"I", "IH"},
        {"I#", "IH"},
        {"I2", "IH"},
        {"i", "IY"},
        {"i:", "IY"},
        {"i@", "IH R"},
        {"i@3", "IH R"},
        {"U", "UH"},
        {"u:", "UW"},
        {"u", "UW"},
        {"U@", "UH R"},
        {"aI", "AY"},
        {"aI@", "AY ER"},
        {"aI3", "AY ER"},
        {"aU", "AW"},
        {"aU@", "AW ER"},
        {"oU", "OW"},
        {"o", "OW"},
    };
    return table;
}

} // namespace

EspeakPronouncer::EspeakPronouncer(QString program)
    : program(std::move(program))
{
}

std::optional<QString> EspeakPronouncer::cmuFromEspeak(const QString& espeakPhonemes)
{
    QStringList phones;
    for (QString token : espeakPhonemes.split(u' ', Qt::SkipEmptyParts)) {
        // Stress and syllable marks carry nothing the dictionary records.
        while (!token.isEmpty() && QStringLiteral("'\",%=").contains(token.front()))
            token.remove(0, 1);
        // A token made only of marks is empty by now. Skipping it here, along with those that
        // start with _ or |, keeps it from failing the lookup and rejecting the word.
        if (token.isEmpty() || token.startsWith(u'_') || token.startsWith(u'|'))
            continue;
        auto found = phonemeTable().constFind(token);
        if (found == phonemeTable().cend()) {
            // Variant marks (a trailing digit or #) fall back to the plain phoneme.
            QString plain = token;
            // The exact token was tried first because entries such as "i@3" end in a digit
            // themselves. "I3" has no entry, so it shrinks to "I" and gives IH. The size check
            // keeps at least one character.
            while (plain.size() > 1 && (plain.back().isDigit() || plain.back() == u'#'))
                plain.chop(1);
            found = phonemeTable().constFind(plain);
        }
        if (found == phonemeTable().cend())
            return std::nullopt;
        if (!found->isEmpty())
            phones.append(*found);
    }
    if (phones.isEmpty())
        return std::nullopt;
    return phones.join(u' ');
}

std::optional<QString> EspeakPronouncer::phones(const QString& word)
{
    // An empty answer counts as cached too, so a word that could not be mapped does not start the
    // process again.
    if (const auto cached = known.constFind(word); cached != known.cend())
        return *cached;
    QProcess espeak;
    // The word travels on standard input, never as an argument, so it cannot be read as an option.
    espeak.start(program,
        {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-q"), QStringLiteral("-x"),
            QStringLiteral("--sep= "), QStringLiteral("--stdin")});
    if (!espeak.waitForStarted(2000)) {
        if (!std::exchange(missingReported, true))
            Log::write(QStringLiteral("[ZorvikAudio] espeak-ng is not available — names missing from the "
                                      "speech dictionary are not taught to the recognizer"));
        return std::nullopt; // not remembered: espeak-ng may be installed later
    }
    espeak.write(word.toUtf8() + '\n');
    // Signals the end of input, without which a program reading standard input could go on waiting
    // for more text.
    espeak.closeWriteChannel();
    std::optional<QString> result;
    if (espeak.waitForFinished(2000) && espeak.exitStatus() == QProcess::NormalExit && espeak.exitCode() == 0)
        result = cmuFromEspeak(QString::fromUtf8(espeak.readAllStandardOutput()).simplified());
    else
        espeak.kill();
    // Unlike a failed start, a timeout, a crash or a non-zero exit is remembered as an empty
    // answer for this word.
    known.insert(word, result);
    return result;
}
