// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/ScriptRelay.h"

ScriptRelay::ScriptRelay(QString name, Target target, QObject* parent)
    : QObject(parent)
    , handlerName(std::move(name))
    , target(std::move(target))
{
}

void ScriptRelay::postMessage(const QJsonValue& body)
{
    // A copy: the target may clear itself (a page message that tears its own bridge down).
    if (Target deliver = target)
        deliver(body);
}
