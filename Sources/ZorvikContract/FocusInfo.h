// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The interface element that has the keyboard focus.
struct FocusInfo {
    // Its accessibility role ("AXTextField", "AXButton", …).
    std::optional<QString> role;
    // Whether it takes typed text.
    bool isEditableText = false;
    // Its current value, when that is text (never a password's).
    std::optional<QString> value;
    std::optional<QString> placeholder;

    // {"role", "value", "placeholder": strings (optional), "isEditableText": Boolean (required)}.
    QJsonObject toJson() const;
    static std::optional<FocusInfo> fromJson(const QJsonObject& object);

    friend bool operator==(const FocusInfo& a, const FocusInfo& b);
};
