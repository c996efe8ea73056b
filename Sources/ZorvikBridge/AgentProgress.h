// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentEvent.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Turns the brain's agent events into one short activity line: "Planning…", the step count, "Step 2/5 — title"
// while a step runs, a tool's label while it is used, and the empty line when the run is done.
struct AgentProgress {
    QStringList stepOrder; // the latest plan's step ids, in order, repeats kept
    QHash<QString, QString> stepTitles; // each id's title, from its first occurrence

    // The line to show for this event (possibly empty), or none to leave the shown line alone. Only "plan"
    // changes the value.
    std::optional<QString> line(const AgentEvent& event);

    bool operator==(const AgentProgress&) const = default;
};
