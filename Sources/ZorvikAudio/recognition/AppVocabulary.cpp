// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/recognition/AppVocabulary.h"

#include "ZorvikKit/Text.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtConcurrent>

namespace {

// Larger files are not application entries anyone wrote by hand; they are skipped rather than read whole.
constexpr qint64 largestEntry = 64 * 1024;

// Strips spaces and tabs only; other white space, such as a line break from an unescaped \n,
// stays.
QString trimmedBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t'))
        ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t'))
        --last;
    return text.mid(first, last - first);
}

// Values of desktop entries may carry the escapes \s, \n, \t, \r and \\.
QString unescaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Both characters are consumed in one pass, so an escaped backslash followed by n gives a
        // backslash and an n, not a line break. Before an unknown character the backslash is
        // simply dropped.
        const QChar next = value[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else
            out += next;
    }
    return out;
}

} // namespace

const QStringList& AppVocabulary::seed()
{
    static const QStringList names {QStringLiteral("Gmail"), QStringLiteral("Slack"), QStringLiteral("Notion"),
        QStringLiteral("Figma"), QStringLiteral("Spotify"), QStringLiteral("Chrome"), QStringLiteral("Safari"),
        QStringLiteral("Xcode"), QStringLiteral("GitHub"), QStringLiteral("Claude"), QStringLiteral("ChatGPT"),
        QStringLiteral("Zoom")};
    return names;
}

// The order matters: system entries come first and so take places under the limit before the
// user's own.
QStringList AppVocabulary::defaultFolders()
{
    return {QStringLiteral("/usr/share/applications"),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications")};
}

AppVocabulary::AppVocabulary(QStringList folders)
    : folders(std::move(folders))
{
}

QFuture<QStringList> AppVocabulary::terms()
{
    // The first call starts the scan on a pool thread, and later calls share its future, so the
    // folders are read once for this object. The lock keeps two first callers from starting two
    // scans.
    std::lock_guard guard(lock);
    // The task gets its own copy of the folder list and does not touch this object, which may be
    // gone before the scan ends.
    if (!computed)
        computed = QtConcurrent::run([folders = folders] {
            QList<QStringList> names;
            for (const QString& folder : folders)
                names.append(namesInFolder(folder));
            return keyterms(seed(), names);
        });
    return *computed;
}

QStringList AppVocabulary::keyterms(const QStringList& seed, const QList<QStringList>& namesPerFolder)
{
    QStringList terms = seed;
    for (const QStringList& names : namesPerFolder) {
        for (const QString& raw : names) {
            // The break leaves only the inner loop, but each later folder then stops at its first
            // name, so nothing is added past the limit.
            if (terms.size() >= limit)
                break;
            const QString name = trimmedBlanks(raw);
            const qsizetype length = Text::length(name);
            // Names of 2 to 22 characters pass. The duplicate check is case-sensitive, so "slack"
            // would be added beside the seed's "Slack".
            if (length < 2 || length > 22 || terms.contains(name))
                continue;
            terms.append(name);
        }
    }
    // The loop cannot exceed the limit, so this matters only when the seed is already longer than
    // that.
    if (terms.size() > limit)
        terms.resize(limit);
    return terms;
}

std::optional<QString> AppVocabulary::desktopEntryName(const QByteArray& contents)
{
    bool inEntry = false;
    std::optional<QString> name;
    QString type;
    bool hidden = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        // Trimming also removes the carriage return of files with Windows line endings.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Other groups, such as those for extra actions, have names of their own; leaving the
            // main group keeps them out.
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Only the first equals sign divides the line, so a value may contain more of them.
        // Trimming comes before unescaping, so a space written as \s at either end survives here.
        const QString value = unescaped(line.mid(equals + 1).trimmed());
        // The first plain Name wins. A translated one, such as Name[de], is a different key and is
        // passed over.
        if (key == QLatin1String("Name") && !name)
            name = value;
        else if (key == QLatin1String("Type"))
            type = value;
        else if (key == QLatin1String("Hidden"))
            hidden = value == QLatin1String("true");
    }
    // Type may come after Name in the file, so the decision waits until all lines are read.
    if (!name || type != QLatin1String("Application") || hidden)
        return std::nullopt;
    return name;
}

QStringList AppVocabulary::namesInFolder(const QString& folder)
{
    QDir dir(folder);
    QStringList files = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::NoSort);
    // Sorting makes the result independent of the order in which the file system lists entries,
    // which decides who gets in before the limit.
    std::sort(files.begin(), files.end());
    QStringList names;
    for (const QString& fileName : files) {
        QFile file(dir.filePath(fileName));
        // The size is checked before opening, so an oversized file is never read. A file that
        // cannot be opened is skipped and the others still count.
        if (file.size() > largestEntry || !file.open(QIODevice::ReadOnly))
            continue;
        if (const auto name = desktopEntryName(file.readAll()))
            names.append(*name);
    }
    return names;
}
