/*
 * Gives fixed answers whatever the frame holds: not available, one reason text, and nullopt rather
 * than an empty list.
 */
#include "ZorvikGesture/linux/UnavailableHandPoseDetector.h"

bool UnavailableHandPoseDetector::isAvailable() const
{
    return false;
}

QString UnavailableHandPoseDetector::unavailableReason() const
{
    return QStringLiteral("no hand-pose model is installed on this system");
}

std::optional<std::vector<HandPoseDetector::Observation>> UnavailableHandPoseDetector::detect(const QVideoFrame&)
{
    return std::nullopt;
}
