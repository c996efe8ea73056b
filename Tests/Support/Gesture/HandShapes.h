// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/HandJoint.h"
#include "ZorvikGesture/SignJoint.h"

#include <QString>

// Synthetic hands for the gesture tables. A hand is written as one character per finger, thumb first, then
// index, middle, ring and little:
//   'e'  extended: the tip lies farther from the wrist than the finger's reference joint
//   'f'  folded: the tip lies nearer
//   '='  the tip lies exactly as far as the reference joint (mirrored across the wrist's vertical)
//   '-'  the finger's tip and reference joint are missing
// Fingers fan out upwards from the wrist. Offsets from the wrist sit on a grid of 1/1024, so that distances that
// are meant to be equal are equal to the last bit.
namespace HandShapes {

inline const QPointF restingWrist(0.5, 0.8);

// The eleven joints of the gesture engine.
HandLandmarks hand(const QString& fingers, QPointF wrist = restingWrist);
// The same hand with the thumb tip moved `distance` to the right of the index tip.
HandLandmarks pinching(const QString& fingers, qreal distance, QPointF wrist = restingWrist);
HandLandmarks without(HandLandmarks hand, HandJoint joint);

// All 21 joints, for the still-pose vocabulary, with the wrist at the origin and a hand scale (wrist to middle
// knuckle) of exactly 1.
SignLandmarks signHand(const QString& fingers);
// The same hand with the index tip straight above the wrist and the thumb tip exactly `ratio` to its right.
SignLandmarks signHandTouching(const QString& fingers, qreal ratio);
SignLandmarks without(SignLandmarks hand, SignJoint joint);

} // namespace HandShapes
