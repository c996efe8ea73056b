// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/native/NativeHUDFeeds.h"

#include "ZorvikKit/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace NativeHUDFeeds {
namespace {

// Turns the bodies of the brain's HUD answers into typed values, and builds the body of a card
// decision. The three body readers all start with objectOf, which folds a missing body, a parse
// error and a root that is no object into one "nothing"; each reader then gives its own empty
// result: no sizes, no cards or false. No state is kept between calls, so a bad answer can't
// affect the next one.
std::optional<QJsonObject> objectOf(const std::optional<QByteArray>& body)
{
    if (!body)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(*body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QSizeF> sizeOf(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray pair = value.toArray();
    if (pair.size() < 2 || !pair[0].isDouble() || !pair[1].isDouble())
        return std::nullopt;
    const double width = pair[0].toDouble();
    const double height = pair[1].toDouble();
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    return QSizeF(width, height);
}

} // namespace

QHash<QString, QSizeF> layoutSizes(const std::optional<QByteArray>& body)
{
    QHash<QString, QSizeF> sizes;
    const std::optional<QJsonObject> answer = objectOf(body);
    if (!answer)
        return sizes;
    // Each name stands alone: a bad "bar" is left out while a good "panel" still counts, so
    // callers must check for each key.
    for (const char* name : {"notch", "bar", "panel"}) {
        if (const std::optional<QSizeF> size = sizeOf(answer->value(QLatin1String(name))))
            sizes.insert(QString::fromLatin1(name), *size);
    }
    return sizes;
}

QList<ActionCardSpec> decodeCards(const std::optional<QByteArray>& body)
{
    const std::optional<QJsonObject> answer = objectOf(body);
    if (!answer)
        return {};
    const QJsonValue cards = answer->value(QLatin1String("cards"));
    if (!cards.isArray())
        return {};
    const QJsonArray list = cards.toArray();
    // Checked in a pass of its own before the first card is made, so the answer is refused as a
    // whole rather than cut off at the bad element.
    for (const QJsonValue& element : list) {
        if (!element.isObject())
            return {};
    }
    QList<ActionCardSpec> out;
    for (const QJsonValue& element : list) {
        if (std::optional<ActionCardSpec> card = ActionCardSpec::from(element.toObject()))
            out.append(std::move(*card));
    }
    return out;
}

QList<ActionCardSpec> latest(const QList<ActionCardSpec>& cards)
{
    QList<ActionCardSpec> out;
    // Maps an id to its index in the result. Entries are never removed or moved, so a stored index
    // stays valid. Ids a, b, a give two cards: a with the third entry's contents, then b.
    QHash<QString, qsizetype> position;
    for (const ActionCardSpec& card : cards) {
        const auto found = position.constFind(card.id);
        if (found == position.constEnd()) {
            position.insert(card.id, out.size());
            out.append(card);
        } else {
            out[*found] = card;
        }
    }
    return out;
}

bool decisionSettled(const std::optional<QByteArray>& body)
{
    const std::optional<QJsonObject> answer = objectOf(body);
    if (!answer)
        return false;
    const QJsonValue ok = answer->value(QLatin1String("ok"));
    return ok.isBool() && ok.toBool();
}

std::optional<QByteArray> decisionBody(const QString& cardID, bool confirm)
{
    // Trimmed before the blank test, so an id of spaces gives no body, and the id sent carries no
    // outer spaces.
    const QString id = Text::trimmed(cardID);
    if (id.isEmpty())
        return std::nullopt;
    return QJsonDocument(QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("confirm"), confirm}})
        .toJson(QJsonDocument::Compact);
}

} // namespace NativeHUDFeeds
