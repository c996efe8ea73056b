// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/wake/PronouncingDictionary.h"
#include "ZorvikAudio/wake/WakeRecipe.h"

#include <QStringList>

// Look-alikes of a name by sound: words and pairs of words of common English whose phones are near the name's,
// such as "hey nova" against "hey no va" or "hey over". The letters' look-alikes (WakePhrases) miss most of these,
// and they are what ordinary speech fires on.
namespace WakePhonetics {

// The distance between two phone sequences: an edit distance where putting a vowel for a vowel or a consonant for
// a consonant costs `kinSubstitution`, and every other edit 1.
double distance(const QStringList& a, const QStringList& b, double kinSubstitution);

// The most used words of the texts (lower-cased runs of letters) that the dictionary knows and that are used at
// least `leastUses` times, most used first (ties in order of first use), at most `count`.
QStringList commonWords(const QStringList& texts, const PronouncingDictionary& dictionary, int count, int leastUses);

// "hey <word>" and "hey <word> <word>" for the words and pairs of `words` nearest to `phones` (the name's),
// nearest first, each a true negative by the wake rule, at most `recipe.soundAlikes` of them. A pair's first word
// is near the start of the name's phones and its second near the rest.
QStringList soundAlikes(const QString& name, const QStringList& phones, const PronouncingDictionary& dictionary,
    const QStringList& words, const WakeRecipe& recipe);

} // namespace WakePhonetics
