// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>

#include <optional>

// Where a selection lies in an element's text, counted as the accessibility interface counts characters.
struct TextRange {
    qint64 location = 0;
    qint64 length = 0;

    // {"location", "length"}: whole numbers, both required.
    QJsonObject toJson() const;
    static std::optional<TextRange> fromJson(const QJsonObject& object);

    friend bool operator==(const TextRange&, const TextRange&) = default;
};
