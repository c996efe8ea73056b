// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The words of a pronouncing dictionary with their phones (one entry a line: the word, then its phones, as
// pocketsphinx's cmudict has them; stress marks dropped). Only plain words of 1 to 12 lower-case letters are kept,
// each with its first pronunciation.
class PronouncingDictionary {
public:
    // Nothing when the file cannot be read or holds no word.
    static std::optional<PronouncingDictionary> read(const QString& path);
    // From lines of text, for tests.
    static PronouncingDictionary parse(const QByteArray& text);

    bool contains(const QString& word) const { return entries.contains(word); }
    // The word's phones, "Z AO R V IH K" as a list; empty for a word it lacks.
    QStringList phones(const QString& word) const { return entries.value(word); }
    // Its words of 3 to 10 letters, sorted: the ones a look-alike by spelling is chosen from.
    QStringList spellingWords() const;
    qsizetype size() const { return entries.size(); }

private:
    QHash<QString, QStringList> entries;
};
