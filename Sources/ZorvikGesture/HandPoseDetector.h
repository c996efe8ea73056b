// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/HandJoint.h"

#include <QPointF>
#include <QString>
#include <QVideoFrame>

#include <optional>
#include <vector>

// Finds the joints of a hand in a camera frame. The engine runs it on its camera queue only.
class HandPoseDetector {
public:
    // One joint as the detector sees it: normalised to the image (0…1 on both axes, origin at the lower
    // left, as the image is delivered) with the detector's confidence.
    struct RecognizedPoint {
        HandJoint joint;
        QPointF location;
        float confidence = 0;
    };
    // Which hand it is, as the person holding it would say.
    enum class Chirality { unknown, left, right };
    // One hand; its points are nothing when the detector could not read them.
    struct Observation {
        std::optional<std::vector<RecognizedPoint>> points;
        Chirality chirality = Chirality::unknown;
    };

    virtual ~HandPoseDetector() = default;

    virtual bool isAvailable() const = 0;
    // Why the detector cannot run, as a phrase in lower case; empty when it is available.
    virtual QString unavailableReason() const = 0;
    // The hands in one frame, at most one, or nothing when the detection itself failed.
    virtual std::optional<std::vector<Observation>> detect(const QVideoFrame& frame) = 0;
};
