// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/BrainAction.h"
#include "ZorvikBridge/records/GuidePoint.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The brain's answer to a turn. Every field is lenient, so a defect in one (a broken action list, say) never
// costs the others: the text is still shown and spoken.
struct BrainReply {
    QString reply {};
    QString state = QStringLiteral("speaking"); // a HUD state name
    QList<BrainAction> actions {};
    QList<GuidePoint> points {};
    bool spoken = false; // the brain has already spoken the reply itself

    // Fails only for a value that is not an object.
    static std::optional<BrainReply> read(const QJsonValue& value);

    bool operator==(const BrainReply&) const = default;
};
