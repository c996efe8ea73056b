// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/Gesture.h"
#include "ZorvikGesture/PoseChange.h"
#include "ZorvikGesture/SignPose.h"

#include <QTest>

#include <optional>

// Readable gesture values in QCOMPARE failures.
inline char* toString(Gesture gesture)
{
    // QCOMPARE frees this text with delete[], so it has to be the fresh copy that QTest::toString
    // allocates, not a pointer into a temporary string.
    return QTest::toString(rawValue(gesture));
}

inline char* toString(SignPose pose)
{
    return QTest::toString(rawValue(pose));
}

inline char* toString(const PoseChange& change)
{
    switch (change.kind()) {
    case PoseChange::Kind::committed:
        // The pose is dereferenced for this kind alone; the other texts do without one.
        return QTest::toString(QStringLiteral("committed(%1)").arg(rawValue(*change.pose())));
    case PoseChange::Kind::none:
        return QTest::toString(QStringLiteral("none"));
    case PoseChange::Kind::cleared:
        return QTest::toString(QStringLiteral("cleared"));
    }
    return nullptr;
}
