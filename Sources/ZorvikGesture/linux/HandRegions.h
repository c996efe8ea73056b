// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QPointF>
#include <QRectF>

#include <array>
#include <span>
#include <vector>

// The geometry around the two hand models: the palm detector's anchors and the decoding of its raw output, the
// weighted non-maximum suppression of overlapping palms, and the rotated square regions that the landmark model
// reads, found from a palm or from the previous frame's landmarks. Pure functions, no model.
namespace HandRegions {

inline constexpr int palmInputSize = 192;
inline constexpr int landmarkInputSize = 224;
inline constexpr int palmKeypointCount = 7;
inline constexpr int palmValuesPerAnchor = 4 + 2 * palmKeypointCount;
inline constexpr int landmarkCount = 21;

// An anchor's centre in the palm model's input, 0…1 on both axes (the anchors all have the unit size).
struct Anchor {
    float x = 0;
    float y = 0;
    bool operator==(const Anchor&) const = default;
};

// 2016 anchors: two per cell of a 24×24 grid (stride 8), then six per cell of a 12×12 grid (three layers of
// stride 16), each cell's anchors in a row, cells row by row.
const std::vector<Anchor>& palmAnchors();

// One palm in the palm model's input, 0…1 on both axes: its box, its seven keypoints (0 the wrist, 2 the
// middle finger's base) and its score.
struct Palm {
    QRectF box;
    std::array<QPointF, palmKeypointCount> keypoints {};
    float score = 0;
};

// The palms whose sigmoid score reaches `minimumScore`, from the model's raw outputs: `values` holds
// `palmValuesPerAnchor` numbers per anchor (box centre, box size, keypoints, in input pixels relative to the
// anchor) and `logits` one score per anchor.
std::vector<Palm> decodePalms(std::span<const float> values, std::span<const float> logits,
    const std::vector<Anchor>& anchors, float minimumScore = 0.5f);

// Overlap of two boxes, intersection over union; 0 for empty boxes.
double intersectionOverUnion(const QRectF& a, const QRectF& b);

// Weighted non-maximum suppression: from the best remaining palm, every palm that overlaps it by more than
// `threshold` (including itself) is merged into one, its box and keypoints the score-weighted mean of the
// group and its score the best one's. Best first.
std::vector<Palm> suppressOverlaps(std::vector<Palm> palms, double threshold = 0.3);

// A rotated square of a frame, in frame pixels: the landmark model sees it upright, rotation radians
// clockwise on screen (y downwards) from the frame's axes.
struct Region {
    QPointF centre;
    double size = 0;
    double rotation = 0;

    // A point of the region's own unit square (0…1, upright) in frame pixels.
    QPointF toFrame(QPointF unit) const;
};

// The region the landmark model reads for a palm whose box and keypoints are already in frame pixels: turned so
// that the wrist-to-middle-finger line points up, moved towards the fingers and enlarged to hold the whole hand.
Region regionFromPalm(const Palm& palmInFrame);

// The region for the next frame from this frame's 21 landmarks in frame pixels, so that a tracked hand needs no
// palm detection.
Region regionFromLandmarks(std::span<const QPointF, landmarkCount> landmarks);

} // namespace HandRegions
