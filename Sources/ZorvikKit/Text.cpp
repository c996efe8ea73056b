// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/Text.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>

namespace Text {
namespace {

// Offsets (in UTF-16 units) of every grapheme boundary, the start and the end included.
QList<qsizetype> boundaries(QStringView text)
{
    // Measures and cuts text by grapheme cluster, changes its case and parses numbers. Lengths,
    // prefixes and suffixes are worked out from the boundary list built here, in which n
    // characters give n + 1 offsets. capitalized() walks code points instead, and the two parsers
    // apply the same test for outer spaces.
    QList<qsizetype> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.toStart();
    // toNextBoundary() gives -1 once it is past the end, which stops the loop.
    for (qsizetype at = finder.position(); at >= 0; at = finder.toNextBoundary())
        out.append(at);
    if (out.isEmpty())
        out.append(0);
    return out;
}

} // namespace

qsizetype length(QStringView text)
{
    if (text.isEmpty())
        return 0;
    return boundaries(text).size() - 1;
}

QString prefix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return QString();
    const auto cuts = boundaries(text);
    if (count >= cuts.size() - 1)
        return text.toString();
    // For "abc" the cuts are 0, 1, 2, 3, so a count of 2 keeps the first cuts[2] = 2 units.
    return text.first(cuts[count]).toString();
}

QString suffix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return QString();
    const auto cuts = boundaries(text);
    const qsizetype total = cuts.size() - 1;
    if (count >= total)
        return text.toString();
    // For "abc" and a count of 1, total is 3 and the tail starts at cuts[2] = 2, leaving "c".
    return text.sliced(cuts[total - count]).toString();
}

QString trimmed(QStringView text)
{
    return text.trimmed().toString();
}

QString lowercased(QStringView text)
{
    return text.toString().toLower();
}

QString capitalized(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool atWordStart = true;
    const QString source = text.toString();
    for (qsizetype i = 0; i < source.size();) {
        // A surrogate pair is joined so that a letter outside the basic plane is classified and
        // cased as one code point.
        const char32_t code = source.at(i).isHighSurrogate() && i + 1 < source.size()
            ? QChar::surrogateToUcs4(source.at(i), source.at(i + 1))
            : source.at(i).unicode();
        const qsizetype width = QChar::requiresSurrogates(code) ? 2 : 1;
        const QString piece = source.mid(i, width);
        // A digit also uses up the word start, so "3D" becomes "3d".
        if (QChar::isLetterOrNumber(code)) {
            out += atWordStart ? piece.toUpper() : piece.toLower();
            atWordStart = false;
        } else {
            // Apostrophes leave atWordStart as it was, so "don't" becomes "Don't" and not "Don'T".
            out += piece;
            // Marks belong to the letter before them; anything else separates words.
            if (!QChar::isMark(code) && code != U'\'' && code != U'\u2019')
                atWordStart = true;
        }
        i += width;
    }
    return out;
}

std::optional<double> parseDouble(QStringView text)
{
    // QLocale ignores spaces around a number, so they must be refused here. The empty test comes
    // first because first() and last() need a character.
    if (text.isEmpty() || text.first().isSpace() || text.last().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<qint64> parseInteger(QStringView text)
{
    if (text.isEmpty() || text.first().isSpace() || text.last().isSpace())
        return std::nullopt;
    bool ok = false;
    const qint64 value = QLocale::c().toLongLong(text, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace Text
