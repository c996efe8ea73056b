// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/PageScript.h"

#include <QJsonDocument>

#include <cmath>

namespace {

// Turns values and names into script text. The JSON writer is the base: string and arguments build
// on it, while number formats by itself. The call builder checks only the function name, so its
// object and argument texts must already be valid script, such as what arguments returns.
constexpr qsizetype maxIdentifierLength = 64;

bool isIdentifierStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'$';
}

} // namespace

std::optional<QString> PageScript::json(const QJsonValue& value)
{
    if (value.isUndefined())
        return std::nullopt;
    // A JSON document holds only an array or object at its top, so the value is wrapped in an
    // array and the outer brackets are cut off again: 5 becomes [5], then 5.
    QString text = QString::fromUtf8(QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact));
    if (text.size() < 2)
        return std::nullopt;
    text = text.mid(1, text.size() - 2);
    // Valid JSON either way, but a script engine older than the JSON superset ends a string literal there.
    text.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    text.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return text;
}

QString PageScript::string(const QString& text)
{
    return json(QJsonValue(text)).value_or(QStringLiteral("''"));
}

QString PageScript::arguments(const QJsonArray& values)
{
    QStringList pieces;
    pieces.reserve(values.size());
    for (const QJsonValue& value : values) {
        if (std::optional<QString> piece = json(value))
            pieces.append(*piece);
    }
    return pieces.join(u',');
}

QString PageScript::number(double value)
{
    // Infinities and NaN would be printed as words that are not number literals.
    if (!std::isfinite(value))
        return QStringLiteral("0.0");
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // 1 becomes 1.0, while 0.25 and texts with an exponent stay as they are.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

bool PageScript::isIdentifier(QStringView name)
{
    // The empty test must come first, since front needs at least one character.
    if (name.isEmpty() || name.size() > maxIdentifierLength || !isIdentifierStart(name.front()))
        return false;
    for (QChar c : name) {
        if (!isIdentifierStart(c) && !(c >= u'0' && c <= u'9'))
            return false;
    }
    return true;
}

std::optional<QString> PageScript::call(const QString& object, const QString& function, const QString& arguments)
{
    if (!isIdentifier(function))
        return std::nullopt;
    const QString member = object + u'.' + function;
    return object + QStringLiteral(" && ") + member + QStringLiteral(" && ") + member + u'(' + arguments + u')';
}
