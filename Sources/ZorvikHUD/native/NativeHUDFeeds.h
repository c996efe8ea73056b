// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/cards/ActionCardSpec.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

// Readers of the brain's three HUD answers. Pure; any thread.
namespace NativeHUDFeeds {

// The usable members of a layout answer: "notch", "bar" and "panel", each an array whose first two elements
// are positive numbers (width, height). Empty for a missing or unreadable body or when nothing is usable.
QHash<QString, QSizeF> layoutSizes(const std::optional<QByteArray>& body);
// The cards of a cards answer, in order; empty unless "cards" is an array of objects (one element that is no
// object empties the whole list). Objects that make no card are skipped.
QList<ActionCardSpec> decodeCards(const std::optional<QByteArray>& body);
// One card per id, in the order of first appearance, each with its last contents.
QList<ActionCardSpec> latest(const QList<ActionCardSpec>& cards);
// The decision answer's "ok" when it is a boolean, else false.
bool decisionSettled(const std::optional<QByteArray>& body);
// The decision body for a card id (trimmed) and the answer; nothing for an id that is blank.
std::optional<QByteArray> decisionBody(const QString& cardID, bool confirm);

} // namespace NativeHUDFeeds
