// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QString>

// One turn sent to the brain's command endpoint. The only record the application writes.
struct BrainRequest {
    QString text {};
    bool wantsSpeech = true;
    QString source {}; // a TurnOrigin value

    // One JSON object with exactly the keys "text", "wantsSpeech" and "source".
    QByteArray toJson() const;

    bool operator==(const BrainRequest&) const = default;
};
