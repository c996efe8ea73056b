// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

// Scripts sent into the brain's pages. Values never go into a script as raw text: each is written as JSON, so
// text from anywhere (a caption, a page's own message) stays one string literal whatever quotes, line breaks
// or script it holds; and a function name must be a plain identifier before it is put into a call.
namespace PageScript {

// One value as JSON text, as it would stand inside a JSON array (compact, slashes left alone, the two line
// separators JSON allows but old script engines refuse written as escapes); nothing for an undefined value.
std::optional<QString> json(const QJsonValue& value);
// Text as a script string literal.
QString string(const QString& text);
// The arguments of a call: each value's JSON joined by ","; values that cannot be written are left out.
QString arguments(const QJsonArray& values);
// A number as the shortest decimal text that reads back as the same number, with a ".0" on whole numbers
// ("0.25", "1.0"); 0.0 for a value that is no finite number.
QString number(double value);
// ASCII letters, digits, "_" and "$", not starting with a digit, at most 64 characters.
bool isIdentifier(QStringView name);

// "<object> && <object>.<function> && <object>.<function>(<arguments>)": a call that a page lacking the
// object or the function ignores. Nothing when `function` is not a plain identifier.
std::optional<QString> call(const QString& object, const QString& function, const QString& arguments);

} // namespace PageScript
