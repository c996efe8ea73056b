// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/Gesture.h"

// Maps gestures to their text names and back.
QString rawValue(Gesture gesture)
{
    switch (gesture) {
    case Gesture::openPalm:
        return QStringLiteral("openPalm");
    case Gesture::fist:
        return QStringLiteral("fist");
    case Gesture::pinch:
        return QStringLiteral("pinch");
    }
    return {};
}

std::optional<Gesture> gestureNamed(QStringView rawValue)
{
    // Searching through rawValue keeps both directions in step; a gesture left out of allGestures
    // would never be found by name.
    for (Gesture gesture : allGestures)
        if (::rawValue(gesture) == rawValue)
            return gesture;
    return std::nullopt;
}
