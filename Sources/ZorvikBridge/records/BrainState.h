// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The brain's launch state. Only "first_run" is needed; without a boolean there the state does not read.
struct BrainState {
    bool firstRun = false;
    QString assistantName = QStringLiteral("Zorvik");
    std::optional<bool> gestures {};
    std::optional<bool> observing {};
    std::optional<bool> quiet {};

    static std::optional<BrainState> read(const QJsonValue& value);

    bool operator==(const BrainState&) const = default;
};
