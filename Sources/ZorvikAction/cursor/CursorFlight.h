// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>
#include <QString>

// One flight of the overlay cursor to a guide point: a curve bowing upwards, eased in and out, with the orb
// swelling mid-way and pointing along its path. Times are in seconds of the cursor's frame clock.
struct CursorFlight {
    QPointF from;
    QPointF control;
    QPointF to;
    double duration = 0;
    double start = 0;
    QString label;
    bool isType = false;

    // Where the orb is at one moment of the flight and how it looks.
    struct Sample {
        QPointF center;
        double scale = 1;
        // Direction of travel in radians (y-down).
        double heading = 0;
        // Raw progress: 0 at the start, 1 on arrival (more afterwards).
        double progress = 0;
        bool arrived = false;
    };

    static CursorFlight make(QPointF from, QPointF to, double start, const QString& label, bool isType);
    Sample sample(double now) const;
};
