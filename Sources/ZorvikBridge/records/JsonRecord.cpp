// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/JsonRecord.h"

// Copies the JSON object out of a value and reads typed fields from it. Required and strict reads
// set one failure flag that nothing clears, so a caller can read all its fields first and check
// failed() once. Lenient reads leave the flag alone. A value that is not an object leaves an empty
// object, so later reads simply find nothing.
JsonRecord::JsonRecord(const QJsonValue& value)
    : object(value.toObject())
    , broken(!value.isObject())
{
}

QString JsonRecord::requiredString(QStringView key)
{
    // A missing key comes back as undefined, which is not a string, so it fails like null or a
    // number.
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        broken = true;
        return {};
    }
    return value.toString();
}

bool JsonRecord::requiredBool(QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool()) {
        broken = true;
        return false;
    }
    return value.toBool();
}

std::optional<QString> JsonRecord::strictString(QStringView key)
{
    const QJsonValue value = object.value(key);
    // Has to come before the type check, which would otherwise break the record for a field merely
    // left out.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString()) {
        broken = true;
        return std::nullopt;
    }
    return value.toString();
}

std::optional<double> JsonRecord::strictNumber(QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble()) {
        broken = true;
        return std::nullopt;
    }
    return value.toDouble();
}

QString JsonRecord::lenientString(QStringView key, const QString& fallback) const
{
    // The fallback does not replace an empty string, which is a valid value and is returned as it
    // is.
    return lenientOptionalString(key).value_or(fallback);
}

std::optional<QString> JsonRecord::lenientOptionalString(QStringView key) const
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

double JsonRecord::lenientNumber(QStringView key, double fallback) const
{
    return lenientOptionalNumber(key).value_or(fallback);
}

std::optional<double> JsonRecord::lenientOptionalNumber(QStringView key) const
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

bool JsonRecord::lenientBool(QStringView key, bool fallback) const
{
    return lenientOptionalBool(key).value_or(fallback);
}

std::optional<bool> JsonRecord::lenientOptionalBool(QStringView key) const
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return std::nullopt;
    return value.toBool();
}
