// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// A recognised hand gesture, as the rest of the system sees it.
enum class Gesture { openPalm, fist, pinch };

// Every gesture, in the order in which the pipeline reports them.
inline constexpr std::array<Gesture, 3> allGestures {Gesture::openPalm, Gesture::fist, Gesture::pinch};

// "openPalm", "fist", "pinch".
QString rawValue(Gesture gesture);
// The gesture of a raw value; nothing for any other text.
std::optional<Gesture> gestureNamed(QStringView rawValue);
