// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Pronunciations for words the recogniser's dictionary lacks, in the dictionary's phone set (the CMU phones
// without stress), derived from espeak-ng's American English phonemes. Runs espeak-ng, so call it only on a
// worker thread.
class EspeakPronouncer {
public:
    explicit EspeakPronouncer(QString program = QStringLiteral("espeak-ng"));

    // "Z AO R V IH K" for "zorvik"; nothing when espeak-ng is missing or its phonemes cannot be mapped.
    // Answers are remembered.
    std::optional<QString> phones(const QString& word);

    // Maps espeak-ng's phoneme mnemonics (as printed by `-x --sep=" "`) to CMU phones; nothing when a phoneme
    // has no counterpart.
    static std::optional<QString> cmuFromEspeak(const QString& espeakPhonemes);

private:
    QString program;
    bool missingReported = false;
    QHash<QString, std::optional<QString>> known;
};
