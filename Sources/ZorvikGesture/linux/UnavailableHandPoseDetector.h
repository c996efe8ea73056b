#pragma once

#include "ZorvikGesture/HandPoseDetector.h"

// The hand-pose detector of a desktop that has no hand-pose model installed: it says so and detects nothing.
class UnavailableHandPoseDetector final : public HandPoseDetector {
public:
    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<std::vector<Observation>> detect(const QVideoFrame& frame) override;
};
