// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The clipboard's plain text: whether it holds a non-empty one, and the text itself when it was asked for.
struct ClipboardInfo {
    bool hasText = false;
    std::optional<QString> text;

    // {"hasText": Boolean (required), "text": string (optional)}.
    QJsonObject toJson() const;
    static std::optional<ClipboardInfo> fromJson(const QJsonObject& object);

    friend bool operator==(const ClipboardInfo& a, const ClipboardInfo& b);
};
