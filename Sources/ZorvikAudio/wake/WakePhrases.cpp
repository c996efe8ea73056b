// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakePhrases.h"

#include "ZorvikAudio/Audio.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace {

// How far a heard name may be from the wanted one and still wake, by the wanted name's length (as the rule has it).
int thresholdFor(const QString& name)
{
    return name.size() > 5 ? 3 : name.size() == 5 ? 2 : 1;
}

bool isVowel(QChar c)
{
    return QStringLiteral("aeiou").contains(c);
}

// Up to `count` of the candidates, nearest first, ties broken at random.
QStringList nearest(std::vector<std::tuple<int, quint64, QString>> candidates, std::size_t count)
{
    std::sort(candidates.begin(), candidates.end());
    QStringList out;
    for (std::size_t i = 0; i < std::min(count, candidates.size()); ++i)
        out << std::get<2>(candidates[i]);
    return out;
}

} // namespace

QStringList WakePhrases::positives(const QString& name)
{
    return {QStringLiteral("hey %1").arg(name), QStringLiteral("hey, %1").arg(name),
        QStringLiteral("hey %1.").arg(name), QStringLiteral("hey %1!").arg(name), QStringLiteral("hey %1?").arg(name)};
}

QStringList WakePhrases::lookalikes(const QString& name, const QStringList& words, std::mt19937_64& random)
{
    const QString n = name.toLower();
    QStringList out;
    if (n.isEmpty())
        return out;
    // The name with another first sound: a vowel-initial name gets a consonant in front.
    for (QChar c : QStringLiteral("bcdfghjklmnprstvwz")) {
        if (c != n.front())
            out << QStringLiteral("hey ") + (isVowel(n.front()) ? c + n : c + n.mid(1));
    }
    // Real words that look like the name.
    const int threshold = thresholdFor(n);
    std::vector<std::tuple<int, quint64, QString>> sameStart;
    std::vector<std::tuple<int, quint64, QString>> otherStart;
    for (const QString& word : words) {
        if (std::abs(int(word.size()) - int(n.size())) > 3 || word.isEmpty())
            continue;
        const int distance = Audio::editDistance(word, n);
        if (word.front() == n.front() && distance > threshold)
            sameStart.emplace_back(distance, random(), word);
        else if (word.front() != n.front() && distance <= threshold + 1)
            otherStart.emplace_back(distance, random(), word);
    }
    for (const QString& word : nearest(std::move(sameStart), 40) + nearest(std::move(otherStart), 40))
        out << QStringLiteral("hey ") + word;
    // The name without "hey", and "hey" without the name.
    for (const char* form : {"%1", "%1?", "the %1 file is ready", "call %1 later", "%1 is here", "I told %1", "say %1",
             "okay %1", "stay %1", "a %1"})
        out << QString::fromLatin1(form).arg(n);
    out << QStringLiteral("hey") << QStringLiteral("hey there") << QStringLiteral("hey you")
        << QStringLiteral("hey, wait for me") << QStringLiteral("hey guys") << QStringLiteral("hey what's up")
        << QStringLiteral("hey, hey") << QStringLiteral("hey, how are you") << QStringLiteral("hey, listen")
        << QStringLiteral("hey man");
    out.removeDuplicates();
    out.removeIf([&n](const QString& text) { return Audio::matchesWake(text, n); });
    return out;
}

QStringList WakePhrases::carriers(const QString& name)
{
    const QString n = name.toLower();
    QStringList out;
    for (const char* form : {"%1", "%1?", "%1!", "the %1 file is ready", "call %1 later", "%1 is here", "I told %1",
             "say %1", "okay %1", "stay %1", "a %1", "hi %1", "hello %1", "oh %1", "so %1", "and %1", "thanks %1",
             "yes %1", "%1, what time is it", "%1 open the browser", "ask %1", "where is %1", "they %1", "play %1",
             "hey, it's %1", "my %1", "with %1 today", "no %1", "a %1 and a %1"})
        out << QString::fromLatin1(form).arg(n);
    out.removeIf([&n](const QString& text) { return Audio::matchesWake(text, n); });
    return out;
}
