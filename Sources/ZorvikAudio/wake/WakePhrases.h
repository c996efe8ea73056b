// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringList>

#include <random>

// What a name's classifier is trained on, as text: the phrase itself in a few spoken forms, and the look-alikes
// that must not wake, chosen with the wake phrase's own rule (Audio::matchesWake) so that every one of them is a
// true negative. Look-alikes matter most for the false alarms: the name with another first sound ("hey norvik"),
// real words that start like the name but differ too much ("hey zebra"), real words close to the name that start
// otherwise ("hey morbid"), the name without "hey", and "hey" without the name.
namespace WakePhrases {

// "hey <name>" as the synthesiser is given it: plain, with a comma, and as a statement, an exclamation and a
// question.
QStringList positives(const QString& name);

// Look-alikes for `name` (lower case); `words` is a word list to choose real words from (lower-case letters
// only), and `random` picks among equally good candidates.
QStringList lookalikes(const QString& name, const QStringList& words, std::mt19937_64& random);

// Sentences that say the name without "hey" before it ("call nova later", "hi nova"), the ones the wake rule
// would take for the phrase left out.
QStringList carriers(const QString& name);

} // namespace WakePhrases
