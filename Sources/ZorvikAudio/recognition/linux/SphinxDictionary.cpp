// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/recognition/linux/SphinxDictionary.h"

#include <QFile>

// Scans the file line by line, compares the text before the first space with the wanted words, and
// stops as soon as each has been found, so the lines read are not kept in memory. Matching is
// exact: case counts, and "word(2)" does not answer for "word".
QHash<QString, QString> SphinxDictionary::pronunciations(const QString& path, const QSet<QString>& words)
{
    QHash<QString, QString> found;
    QFile file(path);
    if (words.isEmpty() || !file.open(QIODevice::ReadOnly))
        return found;
    QSet<QByteArray> wanted;
    for (const QString& word : words)
        wanted.insert(word.toUtf8());
    while (!file.atEnd() && found.size() < words.size()) {
        const QByteArray line = file.readLine().simplified();
        const qsizetype gap = line.indexOf(' ');
        // Blank lines and lines holding a single field have no pronunciation to offer.
        if (gap <= 0)
            continue;
        const QByteArray word = line.left(gap);
        // Variants ("word(2)") come after the word's first line; the first one is kept.
        if (!wanted.contains(word))
            continue;
        const QString spelled = QString::fromUtf8(word);
        if (!found.contains(spelled))
            found.insert(spelled, QString::fromUtf8(line.mid(gap + 1)));
    }
    return found;
}
