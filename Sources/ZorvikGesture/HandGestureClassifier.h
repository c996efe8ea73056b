// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/Gesture.h"
#include "ZorvikGesture/HandJoint.h"

#include <QPointF>

#include <optional>

// The two per-frame decisions of the gesture pipeline, on one frame's joints: whether the hand shows an open
// palm or a fist, and how far apart the thumb and index tips are.
namespace HandGestureClassifier {

// A finger is extended when its tip lies strictly farther from the wrist than its middle joint does.
bool fingerExtended(QPointF tip, QPointF pip, QPointF wrist);
// `openPalm`, `fist` or nothing (never `pinch`). Fingers with a joint missing are neither extended nor folded.
std::optional<Gesture> classifyPose(const HandLandmarks& landmarks);
// The distance between the thumb tip and the index tip, in unit-square units; nothing when either is missing.
std::optional<qreal> pinchDistance(const HandLandmarks& landmarks);

} // namespace HandGestureClassifier
