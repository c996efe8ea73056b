// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakePhonetics.h"

#include "ZorvikAudio/Audio.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Finds what sounds like a name by comparing phones with a weighted edit distance. commonWords()
// makes a vocabulary from running text, and soundAlikes() scores such a list against the name's
// phones, both as single words and as pairs, one word for each side of a split of the name. The
// candidates go into one list sorted by distance, from which a greedy pass takes the nearest that
// the wake rule rejects. Nothing is kept between calls. The vowels here are bare symbols: with a
// stress digit, as in "AH0", a phone would count as a consonant.
bool isVowel(const QString& phone)
{
    static const QSet<QString> vowels {QStringLiteral("AA"), QStringLiteral("AE"), QStringLiteral("AH"),
        QStringLiteral("AO"), QStringLiteral("AW"), QStringLiteral("AY"), QStringLiteral("EH"), QStringLiteral("ER"),
        QStringLiteral("EY"), QStringLiteral("IH"), QStringLiteral("IY"), QStringLiteral("OW"), QStringLiteral("OY"),
        QStringLiteral("UH"), QStringLiteral("UW")};
    return vowels.contains(phone);
}

// Ordered by distance, then by text, so that equal distances still sort the same way on each run.
struct Candidate {
    double distance;
    QString text; // one word, or two with a space
    bool operator<(const Candidate& other) const
    {
        return distance != other.distance ? distance < other.distance : text < other.text;
    }
};

// The `count` words nearest to `phones`, nearest first (ties in the words' order).
std::vector<Candidate> nearest(
    const QStringList& words, const PronouncingDictionary& dictionary, const QStringList& phones, double kin, int count)
{
    std::vector<Candidate> scored;
    scored.reserve(std::size_t(words.size()));
    for (const QString& word : words)
        scored.push_back({WakePhonetics::distance(dictionary.phones(word), phones, kin), word});
    // Compares the distance alone: a stable sort then leaves ties in the order of `words`, where
    // Candidate's own operator would put them in alphabetical order.
    std::stable_sort(
        scored.begin(), scored.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    // A negative count has to become 0 first, as it would turn into a huge size when converted.
    scored.resize(std::min(scored.size(), std::size_t(std::max(count, 0))));
    return scored;
}

} // namespace

// Keeps two rows of the edit table instead of all of it. With kin 0.6, N OW V AH against OW V ER
// gives 1.6: 1 for dropping N and 0.6 for AH against ER. If one side is empty, the result is the
// other's length.
double WakePhonetics::distance(const QStringList& a, const QStringList& b, double kin)
{
    std::vector<double> previous(std::size_t(b.size()) + 1);
    std::vector<double> row(previous.size());
    for (std::size_t j = 0; j < previous.size(); ++j)
        previous[j] = double(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        row[0] = double(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const QString& x = a[i - 1];
            const QString& y = b[j - 1];
            const double substitution = x == y ? 0.0 : isVowel(x) == isVowel(y) ? kin : 1.0;
            row[std::size_t(j)] = std::min({previous[std::size_t(j)] + 1, row[std::size_t(j - 1)] + 1,
                previous[std::size_t(j - 1)] + substitution});
        }
        std::swap(previous, row);
    }
    // The last swap put the finished row in `previous`; when `a` is empty this is still the first
    // row, the length of `b`.
    return previous.back();
}

QStringList WakePhonetics::commonWords(
    const QStringList& texts, const PronouncingDictionary& dictionary, int count, int leastUses)
{
    // An apostrophe ends a run, so "don't" counts as "don" and "t".
    static const QRegularExpression letters(QStringLiteral("[a-z]+"));
    QHash<QString, std::pair<int, int>> uses; // word → (uses, order of first use)
    for (const QString& text : texts) {
        for (auto it = letters.globalMatch(text.toLower()); it.hasNext();) {
            const QString word = it.next().captured();
            auto found = uses.find(word);
            if (found == uses.end())
                uses.insert(word, {1, int(uses.size())});
            else
                ++found->first;
        }
    }
    // Uses are negated so that an ascending sort puts the most used first: a word used 5 times and
    // seen third is {-5, 2}. The order of first use differs for each word, so the hash's own order
    // never shows in the result.
    std::vector<std::pair<std::pair<int, int>, QString>> ranked;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        if (it->first >= leastUses && dictionary.contains(it.key()))
            ranked.push_back({{-it->first, it->second}, it.key()});
    }
    std::sort(ranked.begin(), ranked.end());
    QStringList words;
    for (std::size_t i = 0; i < std::min(ranked.size(), std::size_t(std::max(count, 0))); ++i)
        words << ranked[i].second;
    return words;
}

QStringList WakePhonetics::soundAlikes(const QString& name, const QStringList& phones,
    const PronouncingDictionary& dictionary, const QStringList& words, const WakeRecipe& recipe)
{
    const double kin = recipe.kinSubstitution;
    std::vector<Candidate> candidates;
    for (const QString& word : words) {
        const QStringList p = dictionary.phones(word);
        // Each phone of difference in length costs a whole edit, so a word left out here would be
        // at least 3 away.
        if (std::abs(p.size() - phones.size()) <= 2)
            candidates.push_back({distance(p, phones, kin), word});
    }
    // Pairs: the first word near the name's first k phones, the second near the rest.
    QStringList shortWords;
    for (const QString& word : words) {
        const qsizetype n = dictionary.phones(word).size();
        if (n >= 1 && n <= 4)
            shortWords << word;
    }
    // Each split leaves a phone or more on both sides: N OW V AH is cut after 1, 2 and 3 phones.
    // With 25 words for each part that is 3 × 625 = 1875 pairs. A name of one phone gets no pairs.
    for (qsizetype k = 1; k < phones.size(); ++k) {
        const auto heads = nearest(shortWords, dictionary, phones.mid(0, k), kin, recipe.pairWordsPerPart);
        const auto tails = nearest(shortWords, dictionary, phones.mid(k), kin, recipe.pairWordsPerPart);
        for (const Candidate& head : heads) {
            for (const Candidate& tail : tails)
                candidates.push_back({head.distance + tail.distance + recipe.pairCost, head.text + u' ' + tail.text});
        }
    }
    std::sort(candidates.begin(), candidates.end());

    const QString n = name.toLower();
    QStringList out;
    QHash<QString, int> used;
    for (const Candidate& candidate : candidates) {
        if (out.size() >= recipe.soundAlikes)
            break;
        const QString text = QStringLiteral("hey ") + candidate.text;
        // The name itself, or words the rule would wake on, would teach the classifier that the
        // phrase must not fire.
        if (candidate.text == n || Audio::matchesWake(text, n))
            continue;
        // The cap on uses keeps one well-fitting word from filling the list with its pairs.
        const QStringList parts = candidate.text.split(u' ');
        if (std::any_of(parts.begin(), parts.end(),
                [&](const QString& w) { return used.value(w) >= recipe.soundAlikeWordUses; }))
            continue;
        for (const QString& w : parts)
            ++used[w];
        // Two splits can lead to the same pair, which is listed once.
        if (!out.contains(text))
            out << text;
    }
    return out;
}
