// SPDX-License-Identifier: Apache-2.0

#include "ZorvikContract/ActionOutcome.h"

// Converts an action's result to and from its JSON object, with the same three keys both ways.
QJsonObject ActionOutcome::toJson() const
{
    return {{QStringLiteral("ok"), ok}, {QStringLiteral("detail"), detail},
        {QStringLiteral("needsConfirmation"), needsConfirmation}};
}

std::optional<ActionOutcome> ActionOutcome::fromJson(const QJsonObject& object)
{
    const QJsonValue ok = object.value(QStringLiteral("ok"));
    const QJsonValue detail = object.value(QStringLiteral("detail"));
    const QJsonValue needsConfirmation = object.value(QStringLiteral("needsConfirmation"));
    // Types are tested first because toBool() and toString() would turn a missing or mistyped
    // value into false or an empty string; "ok": 1 therefore fails.
    if (!ok.isBool() || !detail.isString() || !needsConfirmation.isBool())
        return std::nullopt;
    return ActionOutcome {ok.toBool(), detail.toString(), needsConfirmation.toBool()};
}
