// SPDX-License-Identifier: Apache-2.0

#include "ZorvikApp/AgentPageCall.h"

#include "ZorvikBridge/records/AgentEvent.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

QJsonArray stepObjects(const QList<AgentStep>& steps)
{
    QJsonArray objects;
    for (const AgentStep& step : steps)
        objects.append(QJsonObject {{QStringLiteral("id"), step.id}, {QStringLiteral("title"), step.title}});
    return objects;
}

} // namespace

QList<AgentPageCall> AgentPageCall::forEvent(const AgentEvent& event)
{
    const QString& type = event.type;
    if (type == u"plan") {
        // One argument, the list of steps. Braces around a lone QJsonArray would copy it under clang and wrap it
        // under GCC; as a QJsonValue it can only be the one element.
        const QJsonValue steps(stepObjects(event.steps.value_or(QList<AgentStep>())));
        return {AgentPageCall {QStringLiteral("setRequest"), QJsonArray {event.request.value_or(QString())}},
            AgentPageCall {QStringLiteral("setPlan"), QJsonArray {steps}}};
    }
    if (type == u"step_start")
        return {AgentPageCall {QStringLiteral("stepStart"), QJsonArray {event.id.value_or(QString())}}};
    if (type == u"step_result") {
        // A step's outcome travels in `met`; `ok` belongs to "done".
        return {AgentPageCall {QStringLiteral("stepResult"),
            QJsonArray {event.id.value_or(QString()), event.met.value_or(false), event.detail.value_or(QString())}}};
    }
    if (type == u"done")
        return {AgentPageCall {
            QStringLiteral("done"), QJsonArray {event.ok.value_or(false), event.summary.value_or(QString())}}};
    return {};
}
