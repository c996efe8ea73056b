// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/cards/ActionCardField.h"
#include "ZorvikHUD/cards/ActionCardState.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One action card as the brain serves it: an action the brain performs, or proposes to perform, in some
// application or service. A plain value; two cards are equal when every field is.
struct ActionCardSpec {
    QString id; // never empty
    QString app; // a short word for the application ("gmail", "calendar"); picks the fallback icon
    std::optional<QString> bundleID; // an installed application whose icon to show; never empty
    std::optional<QString> glyph; // a symbol name to use instead of the app's; never empty
    QString title;
    QList<ActionCardField> fields;
    std::optional<QString> actionLabel; // only together with actionURL
    std::optional<QString> actionURL; // always begins with "https://"
    ActionCardState state = ActionCardState::pending;
    QString pill; // the short status line
    std::optional<QString> detail; // never empty

    // The card an object of the brain's card list makes, or nothing. Malformed parts fall back to defaults or
    // are dropped; nothing is logged. Pure; any thread.
    static std::optional<ActionCardSpec> from(const QJsonObject& json);

    friend bool operator==(const ActionCardSpec&, const ActionCardSpec&) = default;
};
