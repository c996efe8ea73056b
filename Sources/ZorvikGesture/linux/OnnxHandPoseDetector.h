// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikGesture/HandPoseDetector.h"
#include "ZorvikGesture/linux/HandRegions.h"

#include <QImage>

#include <memory>
#include <mutex>

// The hand-pose detector of the Linux desktop: two ONNX models run by OpenCV's dnn module, built from the
// published hand-tracking models at build time. A palm detector finds the hand; a landmark model reads its 21
// joints from an upright square around it; while the hand stays in view, the next frame's square comes from
// these joints and the palm detector rests.
//
// The models load on first use (`isAvailable` or `detect`); without them, or when they cannot be read, the
// detector reports itself unavailable. `detect` is for one thread at a time (the engine's camera queue).
class OnnxHandPoseDetector final : public HandPoseDetector {
public:
    // The folder the build writes the models to.
    static QString builtModelFolder();
    // Where the models are: beside an installed application (<prefix>/share/zorvik/hand-models) when it has
    // them, the build's folder otherwise.
    static QString modelFolder();

    explicit OnnxHandPoseDetector(QString modelFolder = OnnxHandPoseDetector::modelFolder());
    ~OnnxHandPoseDetector() override;

    bool isAvailable() const override;
    QString unavailableReason() const override;
    std::optional<std::vector<Observation>> detect(const QVideoFrame& frame) override;
    // The same for a still image, as the camera would deliver it.
    std::optional<std::vector<Observation>> detect(const QImage& image);

    // How often the palm detector has run: once per lost hand while tracking holds.
    int palmDetections() const { return palmRuns; }

private:
    struct Models;
    struct Hand;

    Models* models() const;
    std::optional<Hand> landmarks(const QImage& rgb, const HandRegions::Region& region);
    std::optional<HandRegions::Region> findPalm(const QImage& rgb);

    const QString folder;
    mutable std::mutex loadLock;
    mutable bool loadTried = false;
    mutable std::unique_ptr<Models> loaded;
    mutable QString failure;
    std::optional<HandRegions::Region> tracked;
    int palmRuns = 0;
};
