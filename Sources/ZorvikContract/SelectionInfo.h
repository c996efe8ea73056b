// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikContract/TextRange.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// The selection in the focused element: its text and where it lies.
struct SelectionInfo {
    std::optional<QString> text;
    std::optional<TextRange> range;

    // {"text": string, "range": object}, both optional.
    QJsonObject toJson() const;
    static std::optional<SelectionInfo> fromJson(const QJsonObject& object);

    friend bool operator==(const SelectionInfo& a, const SelectionInfo& b);
};
