// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// One computer action of a reply: "type" needs text, "key" a combo, "click" and "move" both coordinates
// (global screen coordinates, origin at the top left). Other kinds, or missing fields, read fine and are
// skipped by whoever carries the reply out.
struct BrainAction {
    QString kind {};
    std::optional<QString> text {};
    std::optional<QString> combo {};
    std::optional<double> x {};
    std::optional<double> y {};

    static std::optional<BrainAction> read(const QJsonValue& value);

    bool operator==(const BrainAction&) const = default;
};
