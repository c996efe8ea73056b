// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QHash>
#include <QSet>
#include <QString>

// Reads pronunciations straight out of a pocketsphinx dictionary file ("word PH O N ES" per line, variants as
// "word(2) …"). A decoder that loads the whole English dictionary holds some twenty megabytes for it; one that
// only needs a few words is given them from here instead.
class SphinxDictionary {
public:
    // The first pronunciation the file gives for each of `words` (as the dictionary spells them), phones
    // separated by single spaces; words the file lacks are left out. An unreadable file gives nothing.
    static QHash<QString, QString> pronunciations(const QString& path, const QSet<QString>& words);
};
