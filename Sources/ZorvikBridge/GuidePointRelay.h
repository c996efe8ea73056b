// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/GuidePoint.h"

#include <QList>

// Remembers the points flown from the live poll during a turn, so that the reply's own list does not point at
// the same places again. Main thread only.
struct GuidePointRelay {
    QList<GuidePoint> flown;

    // Forgets the previous turn's points.
    void beginTurn();
    // Records the polled points as flown and returns them unchanged.
    QList<GuidePoint> fromPoll(const QList<GuidePoint>& points);
    // The reply's points, in its order, without those that repeat a flown point; each flown point cancels at
    // most one reply point (the earliest flown match wins) and is then forgotten.
    QList<GuidePoint> fromReply(const QList<GuidePoint>& points);

    // Same kind (ignoring case) and, when either has a label, the same label ignoring case and surrounding
    // blanks; two unlabelled points must sit at exactly the same coordinates.
    static bool matches(const GuidePoint& flown, const GuidePoint& reply);

    bool operator==(const GuidePointRelay&) const = default;
};
