// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/Version.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <limits>
#include <optional>
#include <variant>

namespace Version {

namespace {

// A number, or a lower-cased text kept as code points so that texts order by Unicode scalar values rather
// than by UTF-16 units.
using Component = std::variant<qint64, QList<uint>>;

std::optional<qint64> asciiInteger(const QList<uint>& codePoints, qsizetype from, qsizetype to)
{
    qint64 value = 0;
    for (qsizetype i = from; i < to; ++i) {
        const uint c = codePoints[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const qint64 digit = c - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Component component(const QList<uint>& codePoints, qsizetype from, qsizetype to)
{
    if (const auto number = asciiInteger(codePoints, from, to))
        return *number;
    const QString run = QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData() + from), to - from);
    return run.toLower().toUcs4();
}

// Maximal runs of letters and numbers; everything else separates them and is dropped.
QList<Component> components(QStringView text)
{
    // Composed first, so that a letter written with a combining mark stays one letter.
    const QList<uint> codePoints = text.toString().normalized(QString::NormalizationForm_C).toUcs4();
    QList<Component> parts;
    qsizetype runStart = -1;
    for (qsizetype i = 0; i <= codePoints.size(); ++i) {
        const bool inRun = i < codePoints.size() && QChar::isLetterOrNumber(char32_t(codePoints[i]));
        if (inRun && runStart < 0)
            runStart = i;
        if (!inRun && runStart >= 0) {
            parts.append(component(codePoints, runStart, i));
            runStart = -1;
        }
    }
    return parts;
}

std::strong_ordering compareComponents(const Component& a, const Component& b)
{
    const auto* numberA = std::get_if<qint64>(&a);
    const auto* numberB = std::get_if<qint64>(&b);
    if (numberA && numberB)
        return *numberA <=> *numberB;
    // Text stands before any number: "1.0-beta" is older than "1.0".
    if (numberB)
        return std::strong_ordering::less;
    if (numberA)
        return std::strong_ordering::greater;
    const auto& textA = std::get<QList<uint>>(a);
    const auto& textB = std::get<QList<uint>>(b);
    return std::lexicographical_compare_three_way(textA.begin(), textA.end(), textB.begin(), textB.end());
}

} // namespace

std::strong_ordering compare(QStringView a, QStringView b)
{
    const QList<Component> left = components(a);
    const QList<Component> right = components(b);
    const Component zero = qint64(0);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const Component& x = i < left.size() ? left[i] : zero;
        const Component& y = i < right.size() ? right[i] : zero;
        if (const auto order = compareComponents(x, y); order != 0)
            return order;
    }
    return std::strong_ordering::equal;
}

} // namespace Version
