// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// A line the brain offers unprompted, to show and speak when nothing else is happening. Both fields required.
struct Nudge {
    QString text {};
    QString state {}; // a HUD state name

    static std::optional<Nudge> read(const QJsonValue& value);

    bool operator==(const Nudge&) const = default;
};
