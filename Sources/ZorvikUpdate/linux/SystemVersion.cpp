// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/linux/SystemVersion.h"

#include <QFile>
#include <QList>
#include <QStringList>

namespace SystemVersion {

namespace {

// The leading decimal digits of `part`, or nothing.
std::optional<int> leadingNumber(QStringView part)
{
    // Only ASCII digits count, and a leading zero is dropped by the conversion: "04" gives 4,
    // "10-beta" gives 10.
    qsizetype digits = 0;
    while (digits < part.size() && part[digits] >= u'0' && part[digits] <= u'9')
        ++digits;
    bool ok = false;
    // The conversion fails for an empty run of digits and for a number too large for int, so both
    // give nothing.
    const int value = part.first(digits).toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

QString unquoted(QString value)
{
    // The size check keeps a lone quote character from being taken for both ends of a quoted
    // value.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        return value.sliced(1, value.size() - 2);
    return value;
}

} // namespace

QString fromOsRelease(QByteArrayView contents)
{
    const QLatin1StringView key("VERSION_ID=");
    QString versionId;
    for (const QString& line : QString::fromUtf8(contents).split(u'\n')) {
        const QString trimmed = line.trimmed();
        // The loop runs on after a match, so the last VERSION_ID line wins.
        if (trimmed.startsWith(key))
            versionId = unquoted(trimmed.sliced(key.size()));
    }
    QList<int> numbers;
    for (const QString& part : versionId.split(u'.')) {
        const auto number = leadingNumber(part);
        // Stopping at the first bad part, not skipping it, keeps later numbers from moving up a
        // place: "22.x.4" gives "22.0.0", not "22.4.0".
        if (!number || numbers.size() == 3)
            break;
        numbers.append(*number);
    }
    // Padding makes the three indexed reads below valid even when no VERSION_ID was found.
    while (numbers.size() < 3)
        numbers.append(0);
    return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

QString read(const QString& path)
{
    QFile file(path);
    // The file is a few hundred bytes; anything far larger is not an os-release file.
    if (!file.open(QIODevice::ReadOnly))
        return fromOsRelease({});
    return fromOsRelease(file.read(64 * 1024));
}

} // namespace SystemVersion
