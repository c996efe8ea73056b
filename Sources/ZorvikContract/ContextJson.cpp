// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/ContextJson.h"

#include <QJsonValue>

#include <cmath>

namespace ContextJson {

// Typed readers and small helpers on which the context records build their fromJson(), toJson()
// and comparisons. The readers test the JSON type before converting, because Qt's conversions
// quietly fall back to a default on a mismatch.
std::optional<bool> boolean(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}

std::optional<qint64> integer(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    // A value that is no whole number within 64 bits gives the default back, whichever it is.
    const qint64 first = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, which differ, so it fails. A real 0 gives 0 both times,
    // which a single call could not tell from a failure.
    const qint64 second = value.toInteger(1);
    if (first != second)
        return std::nullopt;
    return first;
}

std::optional<double> number(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// The outer optional says whether the field is acceptable, the inner whether it is there: null
// fills only the outer, "abc" fills both, and 5 leaves the outer empty.
std::optional<std::optional<QString>> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

std::optional<std::optional<QJsonObject>> optionalObject(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QJsonObject>();
    if (!value.isObject())
        return std::nullopt;
    return std::optional<QJsonObject>(value.toObject());
}

void insert(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    // An absent value leaves the key out instead of writing null; an empty string is written.
    if (value)
        object.insert(key, *value);
}

bool sameText(const QString& a, const QString& b)
{
    // The plain comparison spares equal texts the normalization. U+00E9 and "e" followed by U+0301
    // differ there but match once both are decomposed.
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // Two absent texts are equal, but an absent text differs from an empty one.
    if (!a || !b)
        return !a && !b;
    return sameText(*a, *b);
}

} // namespace ContextJson
