// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// What became of one computer action: done, failed, or held back by a safety rule until the user confirms.
// `detail` is one short first-person sentence for the user.
struct ActionOutcome {
    bool ok = false;
    QString detail;
    bool needsConfirmation = false;

    static ActionOutcome done(const QString& detail) { return {true, detail, false}; }
    static ActionOutcome failed(const QString& detail) { return {false, detail, false}; }
    static ActionOutcome confirm(const QString& detail) { return {false, detail, true}; }

    // {"ok": Boolean, "detail": string, "needsConfirmation": Boolean}; decoding needs all three keys with
    // exactly these types and ignores any other key.
    QJsonObject toJson() const;
    static std::optional<ActionOutcome> fromJson(const QJsonObject& object);

    friend bool operator==(const ActionOutcome&, const ActionOutcome&) = default;
};
