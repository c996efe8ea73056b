// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/PronouncingDictionary.h"

#include <QFile>
#include <QRegularExpression>

// Turns dictionary text into a hash from word to phones. `read` loads the whole file and hands it
// to `parse`, which skips a line it cannot use instead of failing, so `read` takes an empty result
// as the failure. The lookups and `spellingWords` then work on the hash alone.
std::optional<PronouncingDictionary> PronouncingDictionary::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    PronouncingDictionary dictionary = parse(file.readAll());
    if (dictionary.entries.isEmpty())
        return std::nullopt;
    return dictionary;
}

PronouncingDictionary PronouncingDictionary::parse(const QByteArray& text)
{
    static const QRegularExpression plain(QStringLiteral("^[a-z]{1,12}$"));
    PronouncingDictionary dictionary;
    for (const QByteArray& line : text.split('\n')) {
        // Folds runs of blanks and drops a trailing carriage return, so that no empty field lands
        // among the phones.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        // Alternates ("word(2)") fail the pattern: the first pronunciation stands.
        const QString word = QString::fromLatin1(fields.front());
        if (!plain.match(word).hasMatch() || dictionary.entries.contains(word))
            continue;
        QStringList phones;
        for (qsizetype i = 1; i < fields.size(); ++i) {
            QByteArray phone = fields[i];
            // "AO1" becomes "AO"; a field of digits alone ends up empty and is left out.
            while (!phone.isEmpty() && std::isdigit(static_cast<unsigned char>(phone.back())))
                phone.chop(1);
            if (!phone.isEmpty())
                phones << QString::fromLatin1(phone);
        }
        if (!phones.isEmpty())
            dictionary.entries.insert(word, phones);
    }
    return dictionary;
}

QStringList PronouncingDictionary::spellingWords() const
{
    QStringList words;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.key().size() >= 3 && it.key().size() <= 10)
            words << it.key();
    }
    // A QHash has no dependable order, so without sorting the list could differ between runs.
    words.sort();
    return words;
}
