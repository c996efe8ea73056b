// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/Characters.h"

#include <QTextBoundaryFinder>

// Cuts the text at each grapheme boundary, so a letter and its combining accent stay one entry;
// empty text gives an empty list.
QStringList userCharacters(QStringView text)
{
    QStringList characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), int(text.size()));
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        characters.append(text.mid(start, end - start).toString());
        start = end;
    }
    return characters;
}
