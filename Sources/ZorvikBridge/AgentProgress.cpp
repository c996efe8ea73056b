// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/AgentProgress.h"

using namespace Qt::StringLiterals;

std::optional<QString> AgentProgress::line(const AgentEvent& event)
{
    if (event.type == u"plan") {
        const QList<AgentStep> steps = event.steps.value_or(QList<AgentStep> {});
        // A new plan replaces the old one completely, so later steps are numbered against the
        // latest plan.
        stepOrder.clear();
        stepTitles.clear();
        for (const AgentStep& step : steps) {
            stepOrder.append(step.id);
            // For a repeated id the first title is kept, matching indexOf() below, which also
            // finds the first position.
            if (!stepTitles.contains(step.id))
                stepTitles.insert(step.id, step.title);
        }
        if (steps.isEmpty())
            return u"Planning\u2026"_s;
        return u"Planning \u2014 %1 step%2"_s.arg(steps.size()).arg(steps.size() == 1 ? u""_s : u"s"_s);
    }
    if (event.type == u"step_start") {
        if (!event.id)
            return event.title;
        // The plan's title wins over the event's own.
        const QString title = stepTitles.value(*event.id, event.title.value_or(QString()));
        const qsizetype position = stepOrder.indexOf(*event.id);
        if (position < 0)
            return title;
        // The second of three steps gives "Step 2/3". The title is filled in last, so a "%1" in it
        // stays as it is.
        return u"Step %1/%2 \u2014 %3"_s.arg(position + 1).arg(stepOrder.size()).arg(title);
    }
    if (event.type == u"tool_start")
        return event.label ? event.label : event.name;
    // An empty line clears what is shown, whereas no value leaves it standing.
    if (event.type == u"done")
        return QString();
    return std::nullopt;
}
