// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Reading and writing the context records' JSON objects. A required key must be present with its exact type;
// an optional key that is missing or null reads as absent, and with another type fails the record. Readers
// answer nothing when the record fails; the optional readers answer a present-or-absent field inside.
namespace ContextJson {

std::optional<bool> boolean(const QJsonObject& object, const QString& key);
// A whole number within 64 bits (a fraction or a value out of range fails).
std::optional<qint64> integer(const QJsonObject& object, const QString& key);
std::optional<double> number(const QJsonObject& object, const QString& key);
std::optional<std::optional<QString>> optionalString(const QJsonObject& object, const QString& key);
std::optional<std::optional<QJsonObject>> optionalObject(const QJsonObject& object, const QString& key);

void insert(QJsonObject& object, const QString& key, const std::optional<QString>& value);

// Texts compare as canonically equivalent Unicode: composed and decomposed forms of one text are equal.
bool sameText(const QString& a, const QString& b);
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b);

} // namespace ContextJson
