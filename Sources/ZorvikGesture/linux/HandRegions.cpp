// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/linux/HandRegions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace HandRegions {

namespace {

// Takes off whole turns so that the angle lies from −π up to but not including π: 3π/2 gives
// floor(1.25) = 1 turn and becomes −π/2.
double normalizedAngle(double radians)
{
    return radians - 2 * std::numbers::pi * std::floor((radians + std::numbers::pi) / (2 * std::numbers::pi));
}

// The angle that turns the line from `from` to `to` (y downwards) so that it points straight up.
double uprightRotation(QPointF from, QPointF to)
{
    // The y difference is negated because atan2 counts angles with y upwards. A line pointing up
    // gives 0 and one pointing right gives π/2.
    return normalizedAngle(std::numbers::pi / 2 - std::atan2(-(to.y() - from.y()), to.x() - from.x()));
}

// With y downwards a positive angle turns clockwise as seen: (0, −1) turned by π/2 becomes (1, 0).
QPointF rotated(QPointF vector, double radians)
{
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return {c * vector.x() - s * vector.y(), s * vector.x() + c * vector.y()};
}

// Moves a rotated box along its own axes by fractions of its width and height, then makes it a square of its
// longer side times `scale`.
Region enlarged(QPointF centre, QSizeF size, double rotation, double shiftY, double scale)
{
    // The shift is made in the box's own axes and then turned into the frame's, so a negative
    // shiftY moves the centre towards the fingers.
    const QPointF shift = rotated({0, shiftY * size.height()}, rotation);
    return {centre + shift, std::max(size.width(), size.height()) * scale, rotation};
}

} // namespace

// Built once, on the first call. The order is part of the result, since decodePalms pairs anchor i
// with logit i and the i-th group of values.
const std::vector<Anchor>& palmAnchors()
{
    static const std::vector<Anchor> anchors = [] {
        struct Grid {
            int stride;
            int anchorsPerCell;
        };
        std::vector<Anchor> all;
        for (const Grid grid : {Grid {8, 2}, Grid {16, 6}}) {
            const int cells = palmInputSize / grid.stride;
            // Row by row, then column by column; the anchors of one cell share its centre, as a
            // fraction of the input.
            for (int y = 0; y < cells; ++y)
                for (int x = 0; x < cells; ++x)
                    for (int n = 0; n < grid.anchorsPerCell; ++n)
                        all.push_back({(x + 0.5f) / cells, (y + 0.5f) / cells});
        }
        return all;
    }();
    return anchors;
}

std::vector<Palm> decodePalms(std::span<const float> values, std::span<const float> logits,
    const std::vector<Anchor>& anchors, float minimumScore)
{
    std::vector<Palm> palms;
    // The shortest input sets the count, so an incomplete last group of values is not read.
    const size_t count = std::min({anchors.size(), logits.size(), values.size() / palmValuesPerAnchor});
    for (size_t i = 0; i < count; ++i) {
        // The logistic function turns the logit into a score between 0 and 1; a logit of 0 gives
        // 0.5.
        const float score = 1 / (1 + std::exp(-std::clamp(logits[i], -100.0f, 100.0f)));
        // Written so that a score that is not a number is skipped as well.
        if (!(score >= minimumScore))
            continue;
        const float* raw = values.data() + i * palmValuesPerAnchor;
        const Anchor& anchor = anchors[i];
        // Raw positions are offsets from the anchor in input pixels; the result is a fraction of
        // the input.
        const auto point = [&](int at) {
            return QPointF(raw[at] / palmInputSize + anchor.x, raw[at + 1] / palmInputSize + anchor.y);
        };
        Palm palm;
        const QPointF centre = point(0);
        const QSizeF size(raw[2] / palmInputSize, raw[3] / palmInputSize);
        palm.box = QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
        // The first four values are the box's centre and size, and x, y pairs follow: keypoint 2
        // is read from values 8 and 9.
        for (int k = 0; k < palmKeypointCount; ++k)
            palm.keypoints[k] = point(4 + 2 * k);
        palm.score = score;
        palms.push_back(palm);
    }
    return palms;
}

double intersectionOverUnion(const QRectF& a, const QRectF& b)
{
    const QRectF overlap = a.intersected(b);
    const double shared = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
    const double total = a.width() * a.height() + b.width() * b.height() - shared;
    // Two 2 by 2 boxes set 1 apart sideways share 2 of a total of 6, which gives 1/3. An empty box
    // gives 0 with any other.
    return total > 0 && !a.isEmpty() && !b.isEmpty() ? shared / total : 0;
}

// Each round takes the best remaining palm and averages it with those that overlap it, weighted by
// score; the merged palm keeps the best one's score.
std::vector<Palm> suppressOverlaps(std::vector<Palm> palms, double threshold)
{
    // The front palm is each round's reference, so the highest score must come first; equal scores
    // keep their order.
    std::stable_sort(palms.begin(), palms.end(), [](const Palm& a, const Palm& b) { return a.score > b.score; });
    std::vector<Palm> kept;
    while (!palms.empty()) {
        const Palm best = palms.front();
        std::vector<Palm> rest;
        double weight = 0;
        QPointF topLeft;
        QPointF bottomRight;
        std::array<QPointF, palmKeypointCount> keypoints {};
        for (const Palm& palm : palms) {
            // The front palm joins its own group even when its box is empty and its overlap with
            // itself is 0. Without that, the list might never shrink and the loop would not end.
            if (intersectionOverUnion(best.box, palm.box) <= threshold && &palm != &palms.front()) {
                rest.push_back(palm);
                continue;
            }
            weight += palm.score;
            topLeft += palm.box.topLeft() * palm.score;
            bottomRight += palm.box.bottomRight() * palm.score;
            for (int k = 0; k < palmKeypointCount; ++k)
                keypoints[k] += palm.keypoints[k] * palm.score;
        }
        Palm merged = best;
        // Scores of 0.9 and 0.6 with left edges at 0.10 and 0.20 give (0.09 + 0.12) / 1.5 = 0.14.
        // With no weight the best palm stays as it is.
        if (weight > 0) {
            merged.box = QRectF(topLeft / weight, bottomRight / weight);
            for (int k = 0; k < palmKeypointCount; ++k)
                merged.keypoints[k] = keypoints[k] / weight;
        }
        kept.push_back(merged);
        palms = std::move(rest);
    }
    return kept;
}

// (0.5, 0.5) is the region's centre, and (0.5, 0) lies half its size from there in the direction
// of the fingers.
QPointF Region::toFrame(QPointF unit) const
{
    return centre + rotated((unit - QPointF(0.5, 0.5)) * size, rotation);
}

Region regionFromPalm(const Palm& palmInFrame)
{
    constexpr int wrist = 0;
    constexpr int middleFingerBase = 2;
    const double rotation = uprightRotation(palmInFrame.keypoints[wrist], palmInFrame.keypoints[middleFingerBase]);
    // A box of 0.2 by 0.2 moves 0.1 towards the fingers and becomes a square with a side of 0.52.
    return enlarged(palmInFrame.box.center(), palmInFrame.box.size(), rotation, -0.5, 2.6);
}

Region regionFromLandmarks(std::span<const QPointF, landmarkCount> landmarks)
{
    // The wrist and the joints of the palm, which stay put while the fingers bend.
    constexpr std::array palmJoints {0, 1, 2, 3, 5, 6, 9, 10, 13, 14, 17, 18};
    constexpr int wrist = 0;
    constexpr int indexBase = 5;
    constexpr int middleBase = 9;
    constexpr int ringBase = 13;
    // The middle finger's base counts for half of the direction, the index and ring bases for a
    // quarter each.
    const QPointF towardsFingers = ((landmarks[indexBase] + landmarks[ringBase]) / 2 + landmarks[middleBase]) / 2;
    const double rotation = uprightRotation(landmarks[wrist], towardsFingers);

    // The box around the palm joints, measured along the hand's own axes.
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (int joint : palmJoints) {
        left = std::min(left, landmarks[joint].x());
        right = std::max(right, landmarks[joint].x());
        top = std::min(top, landmarks[joint].y());
        bottom = std::max(bottom, landmarks[joint].y());
    }
    // This first box only supplies a point to turn about; the second pass measures the joints with
    // the hand's rotation undone.
    const QPointF pivot((left + right) / 2, (top + bottom) / 2);
    left = top = INFINITY;
    right = bottom = -INFINITY;
    for (int joint : palmJoints) {
        const QPointF p = rotated(landmarks[joint] - pivot, -rotation);
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // The centre was found in the hand's axes, so it is turned back before it is added to the
    // pivot.
    const QPointF centre = pivot + rotated({(left + right) / 2, (top + bottom) / 2}, rotation);
    return enlarged(centre, {right - left, bottom - top}, rotation, -0.1, 2.0);
}

} // namespace HandRegions
