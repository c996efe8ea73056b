// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/cards/ActionCardSpec.h"

#include "ZorvikKit/Text.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {

// Builds an action card from one JSON object, checking types by hand so that a value of the wrong
// type counts as absent rather than being converted. The small readers return nothing on a
// mismatch, and ActionCardSpec::from decides what that means: a missing id, or a missing title on
// a card that is not cleared, rejects the card, while other bad parts take a default or are
// dropped. Fields are read by fieldFrom, one object at a time.
std::optional<QString> string(const QJsonObject& json, QLatin1String key)
{
    const QJsonValue value = json.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> nonEmptyString(const QJsonObject& json, QLatin1String key)
{
    std::optional<QString> value = string(json, key);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

// An array whose every element is an object, else nothing.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

// One element that is not a string voids the whole list, so fieldFrom then falls back to "value";
// an empty array gives an empty list, which is still a list.
std::optional<QStringList> arrayOfStrings(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

std::optional<ActionCardField> fieldFrom(const QJsonObject& json)
{
    if (json.isEmpty())
        return std::nullopt;
    const std::optional<QString> label = string(json, QLatin1String("label"));
    if (!label)
        return std::nullopt;
    const std::optional<QString> kindName = string(json, QLatin1String("kind"));
    ActionCardField::Kind kind = ActionCardField::Kind::text;
    if (kindName)
        kind = ActionCardField::kindFromRawValue(*kindName).value_or(ActionCardField::Kind::text);

    QStringList values;
    if (const std::optional<QStringList> listed = arrayOfStrings(json.value(QLatin1String("values")))) {
        // A list, even one that comes out empty, speaks for the row; "value" is then not consulted.
        for (const QString& value : *listed) {
            if (!value.isEmpty())
                values.append(value);
        }
    } else if (const std::optional<QString> single = nonEmptyString(json, QLatin1String("value"))) {
        values.append(*single);
    }
    // A row needs a value but may have an empty label: values of ["", "a"] give one value, "a",
    // while [""] alone drops the row.
    if (values.isEmpty())
        return std::nullopt;
    return ActionCardField {*label, values, kind};
}

} // namespace

std::optional<ActionCardSpec> ActionCardSpec::from(const QJsonObject& json)
{
    // Trimmed as a decision trims it, so that the card shown and the card decided are one.
    std::optional<QString> id = string(json, QLatin1String("id"));
    if (id)
        id = Text::trimmed(*id);
    if (!id || id->isEmpty())
        return std::nullopt;
    const QString title = string(json, QLatin1String("title")).value_or(QString());
    ActionCardState state = ActionCardState::pending;
    if (const std::optional<QString> name = string(json, QLatin1String("state")))
        state = ActionCardState::fromRawValue(*name).value_or(ActionCardState::pending);
    // A cleared card may come without a title; other states need one. This runs after the state is
    // read because an unknown state name becomes pending, which needs a title.
    if (state != ActionCardState::cleared && title.isEmpty())
        return std::nullopt;

    ActionCardSpec card;
    card.id = *id;
    card.title = title;
    card.state = state;
    if (const std::optional<QJsonArray> fields = arrayOfObjects(json.value(QLatin1String("fields")))) {
        // A non-object element has already voided the list in arrayOfObjects; an object that makes
        // no field is skipped here and the rest stay.
        for (const QJsonValue& element : *fields) {
            if (std::optional<ActionCardField> field = fieldFrom(element.toObject()))
                card.fields.append(std::move(*field));
        }
    }
    if (std::optional<QString> url = string(json, QLatin1String("action_url"));
        url && url->startsWith(QLatin1String("https://"))) {
        card.actionURL = std::move(url);
        card.actionLabel = string(json, QLatin1String("action_label"));
    }
    card.app = string(json, QLatin1String("app")).value_or(QString());
    card.bundleID = nonEmptyString(json, QLatin1String("bundle_id"));
    card.glyph = nonEmptyString(json, QLatin1String("glyph"));
    card.pill = string(json, QLatin1String("pill")).value_or(title);
    card.detail = nonEmptyString(json, QLatin1String("detail"));
    return card;
}
