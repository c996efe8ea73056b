// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QJsonArray>
#include <QList>
#include <QString>

struct AgentEvent;

// One call into the brain's agent page (`window.agent.<function>(…)`) and what an agent event asks of that page:
// a plan sets the request and then the steps, a step's start and outcome and the run's end each make one call.
struct AgentPageCall {
    QString function;
    QJsonArray arguments;

    // The calls for `event`, in order; none for the types the page does not show.
    static QList<AgentPageCall> forEvent(const AgentEvent& event);

    bool operator==(const AgentPageCall&) const = default;
};
