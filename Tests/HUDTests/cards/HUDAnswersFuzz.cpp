// SPDX-License-Identifier: Apache-2.0

// Throws arbitrary bytes at the readers of the brain's HUD answers: layouts, card lists (and every card object
// they hold) and card decisions. None may crash, and a card that comes out must keep the model's promises.

#include "ZorvikHUD/cards/ActionCardSpec.h"
#include "ZorvikHUD/native/NativeHUDFeeds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool promise)
{
    if (!promise)
        std::abort();
}

void checkCard(const ActionCardSpec& card)
{
    check(!card.id.isEmpty());
    check(!card.title.isEmpty() || card.state == ActionCardState::cleared);
    check(!card.actionURL || card.actionURL->startsWith(QLatin1String("https://")));
    check(!card.actionLabel || card.actionURL);
    check(!card.bundleID || !card.bundleID->isEmpty());
    check(!card.detail || !card.detail->isEmpty());
    for (const ActionCardField& field : card.fields) {
        check(!field.values.isEmpty());
        for (const QString& value : field.values)
            check(!value.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> body(bytes);

    for (const auto& [name, size] : NativeHUDFeeds::layoutSizes(body).asKeyValueRange()) {
        (void)name;
        check(size.width() > 0 && size.height() > 0);
    }
    for (const ActionCardSpec& card : NativeHUDFeeds::latest(NativeHUDFeeds::decodeCards(body)))
        checkCard(card);
    (void)NativeHUDFeeds::decisionSettled(body);

    // Every object anywhere in the bytes, read as a card on its own.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QJsonArray pending = document.isArray() ? document.array() : QJsonArray {document.object()};
    for (int visited = 0; !pending.isEmpty() && visited < 1000; ++visited) {
        const QJsonValue value = pending.takeAt(0);
        if (value.isObject()) {
            if (const std::optional<ActionCardSpec> card = ActionCardSpec::from(value.toObject()))
                checkCard(*card);
            for (const QJsonValue& member : value.toObject())
                pending.append(member);
        } else if (value.isArray()) {
            for (const QJsonValue& element : value.toArray())
                pending.append(element);
        }
    }
    return 0;
}
