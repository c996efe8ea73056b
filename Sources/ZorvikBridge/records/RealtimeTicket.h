// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The brain's answer to a request for a realtime voice session. Never fails because of its fields.
struct RealtimeTicket {
    // The realtime service's own WebSocket endpoint.
    static QString defaultUrl() { return QStringLiteral("wss://api.openai.com/v1/realtime"); }

    bool available = false;
    std::optional<QString> token {}; // short-lived credential for the realtime service
    QString url = defaultUrl();
    QString model = QStringLiteral("gpt-realtime");
    QString voice = QStringLiteral("marin");
    std::optional<QString> why {}; // for the user: why no session can be opened
    std::optional<QString> context {};

    // Fails only for a value that is not an object.
    static std::optional<RealtimeTicket> read(const QJsonValue& value);

    bool operator==(const RealtimeTicket&) const = default;
};
