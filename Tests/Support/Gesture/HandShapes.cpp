// SPDX-License-Identifier: Apache-2.0

#include "Support/Gesture/HandShapes.h"

#include <QtMath>

#include <array>
#include <cmath>

namespace {

// Each finger's direction from the wrist, in degrees from straight up (negative to the left).
constexpr std::array<qreal, 5> fingerAngles {-60, -25, 0, 20, 40};

// An offset from the wrist in that direction, on the grid.
QPointF offset(qreal degrees, qreal radius)
{
    // Zero degrees points up and y grows downwards, hence sine for x and negated cosine for y.
    // Rounding to the grid shifts lengths slightly: 0 degrees with radius 0.15 gives y =
    // -154/1024, about -0.1504.
    const qreal angle = qDegreesToRadians(degrees);
    return QPointF(
        std::round(radius * std::sin(angle) * 1024) / 1024, std::round(-radius * std::cos(angle) * 1024) / 1024);
}

// A finger's tip for its letter, given its reference joint's offset and reach.
QPointF tipOffset(QChar letter, qreal degrees, QPointF reference, qreal reach, qreal extendedReach)
{
    if (letter == 'e')
        return offset(degrees, extendedReach);
    // Negating x keeps the distance from the wrist bit for bit, which a newly computed offset
    // might not. For the middle finger x is 0, so the tip lands on the reference joint itself.
    if (letter == '=')
        return QPointF(-reference.x(), reference.y());
    // Any other letter counts as folded, at half the reach: 0.075 for `hand`, 0.75 for `signHand`,
    // before rounding.
    return offset(degrees, reach * 0.5);
}

// Each pair holds the tip first, then the reference joint. The rows must keep the order of
// `fingerAngles` and of the letters, since one index addresses all three.
constexpr std::array<std::pair<HandJoint, HandJoint>, 5> engineFingers {{
    {HandJoint::thumbTip, HandJoint::thumbIP},
    {HandJoint::indexTip, HandJoint::indexPIP},
    {HandJoint::middleTip, HandJoint::middlePIP},
    {HandJoint::ringTip, HandJoint::ringPIP},
    {HandJoint::littleTip, HandJoint::littlePIP},
}};

// Knuckle, reference joint, outer joint and tip of each finger of the vocabulary (the thumb: CMC, MP, IP, tip).
constexpr std::array<std::array<SignJoint, 4>, 5> signFingers {{
    {SignJoint::thumbCMC, SignJoint::thumbMP, SignJoint::thumbIP, SignJoint::thumbTip},
    {SignJoint::indexMCP, SignJoint::indexPIP, SignJoint::indexDIP, SignJoint::indexTip},
    {SignJoint::middleMCP, SignJoint::middlePIP, SignJoint::middleDIP, SignJoint::middleTip},
    {SignJoint::ringMCP, SignJoint::ringPIP, SignJoint::ringDIP, SignJoint::ringTip},
    {SignJoint::littleMCP, SignJoint::littlePIP, SignJoint::littleDIP, SignJoint::littleTip},
}};

} // namespace

namespace HandShapes {

HandLandmarks hand(const QString& fingers, QPointF wrist)
{
    Q_ASSERT(fingers.size() == 5);
    HandLandmarks result {{HandJoint::wrist, wrist}};
    const qreal reach = 0.15;
    for (std::size_t i = 0; i < engineFingers.size(); ++i) {
        const QChar letter = fingers.at(qsizetype(i));
        if (letter == '-')
            continue;
        const QPointF reference = offset(fingerAngles[i], reach);
        result[engineFingers[i].second] = wrist + reference;
        // With the wrist at (0.5, 0.8), the middle finger's reference joint is at y 0.65; its tip
        // is at about 0.55 when extended and 0.72 when folded.
        result[engineFingers[i].first] = wrist + tipOffset(letter, fingerAngles[i], reference, reach, 0.25);
    }
    return result;
}

HandLandmarks pinching(const QString& fingers, qreal distance, QPointF wrist)
{
    HandLandmarks result = hand(fingers, wrist);
    // The index finger must not be '-', because its tip is read here. The thumb may be: its tip is
    // then added without its reference joint.
    result[HandJoint::thumbTip] = result.at(HandJoint::indexTip) + QPointF(distance, 0);
    return result;
}

HandLandmarks without(HandLandmarks hand, HandJoint joint)
{
    // The hand is a copy, so the caller's stays whole; erasing a joint that is absent changes
    // nothing.
    hand.erase(joint);
    return hand;
}

SignLandmarks signHand(const QString& fingers)
{
    Q_ASSERT(fingers.size() == 5);
    SignLandmarks result {{SignJoint::wrist, QPointF(0, 0)}};
    const qreal reach = 1.5;
    for (std::size_t i = 0; i < signFingers.size(); ++i) {
        const QChar letter = fingers.at(qsizetype(i));
        if (letter == '-')
            continue;
        const auto& [knuckle, referenceJoint, outer, tip] = signFingers[i];
        const QPointF reference = offset(fingerAngles[i], reach);
        // Radius 1 at the middle finger's 0 degrees gives exactly (0, -1), which makes the hand
        // scale 1. An extended finger runs outwards at 1, 1.5, 2 and 2.5.
        result[knuckle] = offset(fingerAngles[i], 1);
        result[referenceJoint] = reference;
        // A finger that is not extended bends back: its outer joint, at 1.2, lies nearer than the
        // reference joint at 1.5.
        result[outer] = offset(fingerAngles[i], letter == 'e' ? 2 : 1.2);
        result[tip] = tipOffset(letter, fingerAngles[i], reference, reach, 2.5);
    }
    return result;
}

SignLandmarks signHandTouching(const QString& fingers, qreal ratio)
{
    SignLandmarks result = signHand(fingers);
    const bool indexExtended = fingers.at(1) == 'e';
    // The x of 0 and the shared y make the distance between the tips exactly `ratio`, with no
    // rounding: 0.3 puts the thumb tip at (0.3, -2.5) for an extended index. Only the two tips
    // move; the other joints stay in the fan.
    const QPointF indexTip(0, indexExtended ? -2.5 : -0.5);
    result[SignJoint::indexTip] = indexTip;
    result[SignJoint::thumbTip] = indexTip + QPointF(ratio, 0);
    return result;
}

SignLandmarks without(SignLandmarks hand, SignJoint joint)
{
    hand.erase(joint);
    return hand;
}

} // namespace HandShapes
