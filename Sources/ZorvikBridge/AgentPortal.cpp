// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/AgentPortal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

// Each argument as JSON text, so that nothing from the brain can break out of its literal.
QString script(const QString& function, const QJsonArray& arguments)
{
    // The array is serialised as a whole, so Qt does the quoting: an id "s1" and true become
    // ["s1",true], and without the brackets they are the call's arguments.
    QString list = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    list = list.mid(1, list.size() - 2); // the array's own brackets
    // Both texts go in with one arg() call, so a "%1" inside the brain's text is not taken for a
    // placeholder.
    return u"window.halvo && window.halvo.%1 && window.halvo.%1(%2)"_s.arg(function, list);
}

} // namespace

std::optional<QString> AgentPortal::call(const AgentEvent& event)
{
    // A plan without steps or request is still passed on, as an empty list and an empty text.
    if (event.type == u"plan") {
        QJsonArray steps;
        for (const AgentStep& step : event.steps.value_or(QList<AgentStep> {}))
            steps.append(QJsonObject {{u"id"_s, step.id}, {u"title"_s, step.title}});
        return script(u"agentPlan"_s, {event.request.value_or(QString()), steps});
    }
    if (event.type == u"step_start") {
        if (!event.id)
            return std::nullopt;
        return script(u"agentStepStart"_s, {*event.id});
    }
    if (event.type == u"step_result") {
        if (!event.id)
            return std::nullopt;
        // A missing verdict counts as not met, just as a missing "ok" counts as false for "done".
        return script(u"agentStepResult"_s, {*event.id, event.met.value_or(false)});
    }
    if (event.type == u"done")
        return script(u"agentDone"_s, {event.ok.value_or(false), event.summary.value_or(QString())});
    if (event.type == u"connect") {
        if (!event.url || !event.url->startsWith(u"https://"))
            return std::nullopt;
        return script(u"askConnect"_s, {event.app.value_or(u"this app"_s), *event.url});
    }
    return std::nullopt;
}
