// SPDX-License-Identifier: Apache-2.0

#include "ZorvikGesture/linux/OnnxHandPoseDetector.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/dnn.hpp>

using namespace HandRegions;

namespace {

// A hand is there when the landmark model is at least this sure; below it the hand counts as lost.
constexpr float minimumPresence = 0.5f;

// The model's landmark index of each joint the engine reads.
constexpr std::array<std::pair<HandJoint, int>, 11> jointLandmarks {{
    {HandJoint::wrist, 0},
    {HandJoint::thumbIP, 3},
    {HandJoint::thumbTip, 4},
    {HandJoint::indexPIP, 6},
    {HandJoint::indexTip, 8},
    {HandJoint::middlePIP, 10},
    {HandJoint::middleTip, 12},
    {HandJoint::ringPIP, 14},
    {HandJoint::ringTip, 16},
    {HandJoint::littlePIP, 18},
    {HandJoint::littleTip, 20},
}};

// Samples an RGB image into a [1, 3, size, size] blob of 0…1 values: output pixel (u, v) reads the image at
// origin + (u + ½)·across + (v + ½)·down, bilinearly, black outside the image.
cv::Mat sampled(const QImage& rgb, QPointF origin, QPointF across, QPointF down, int size)
{
    const int dims[] = {1, 3, size, size};
    cv::Mat blob(4, dims, CV_32F);
    float* planes[3];
    for (int c = 0; c < 3; ++c)
        planes[c] = blob.ptr<float>(0, c);
    const int width = rgb.width();
    const int height = rgb.height();
    const uchar* bits = rgb.constBits();
    const qsizetype stride = rgb.bytesPerLine();
    const auto pixel = [&](int x, int y, int c) -> float {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        return bits[y * stride + x * 3 + c];
    };
    for (int v = 0; v < size; ++v) {
        for (int u = 0; u < size; ++u) {
            // Pixel centres sit at half coordinates.
            const QPointF at = origin + across * (u + 0.5) + down * (v + 0.5) - QPointF(0.5, 0.5);
            const double fx = std::floor(at.x());
            const double fy = std::floor(at.y());
            const int x = int(fx);
            const int y = int(fy);
            const float ax = float(at.x() - fx);
            const float ay = float(at.y() - fy);
            for (int c = 0; c < 3; ++c) {
                const float top = pixel(x, y, c) * (1 - ax) + pixel(x + 1, y, c) * ax;
                const float bottom = pixel(x, y + 1, c) * (1 - ax) + pixel(x + 1, y + 1, c) * ax;
                planes[c][v * size + u] = (top * (1 - ay) + bottom * ay) / 255.0f;
            }
        }
    }
    return blob;
}

uchar clampedByte(int value)
{
    return uchar(std::clamp(value, 0, 255));
}

// A camera frame as an RGB picture. The usual camera layouts are converted here, on the calling thread: Qt's own
// conversion may reach for the GPU, which belongs to the GUI thread.
QImage frameImage(const QVideoFrame& delivered)
{
    QVideoFrame frame(delivered);
    const auto format = frame.pixelFormat();
    const bool packed = format == QVideoFrameFormat::Format_YUYV || format == QVideoFrameFormat::Format_BGRA8888
        || format == QVideoFrameFormat::Format_BGRX8888 || format == QVideoFrameFormat::Format_RGBA8888
        || format == QVideoFrameFormat::Format_RGBX8888;
    if (!packed || !frame.map(QVideoFrame::ReadOnly))
        return frame.toImage();
    const int width = frame.width();
    const int height = frame.height();
    const uchar* bits = frame.bits(0);
    const int stride = frame.bytesPerLine(0);
    QImage image;
    if (format == QVideoFrameFormat::Format_YUYV) {
        // Video-range BT.601, two pixels per four bytes (Y0 U Y1 V).
        image = QImage(width, height, QImage::Format_RGB888);
        for (int y = 0; y < height; ++y) {
            const uchar* in = bits + qsizetype(y) * stride;
            uchar* out = image.scanLine(y);
            for (int x = 0; x + 1 < width; x += 2, in += 4) {
                const int u = in[1] - 128;
                const int v = in[3] - 128;
                for (int half = 0; half < 2; ++half) {
                    const int luma = 298 * (in[2 * half] - 16);
                    *out++ = clampedByte((luma + 409 * v + 128) >> 8);
                    *out++ = clampedByte((luma - 100 * u - 208 * v + 128) >> 8);
                    *out++ = clampedByte((luma + 516 * u + 128) >> 8);
                }
            }
        }
    } else {
        const bool blueFirst
            = format == QVideoFrameFormat::Format_BGRA8888 || format == QVideoFrameFormat::Format_BGRX8888;
        // Blue first in memory is Qt's 32-bit RGB on a little-endian machine.
        image = QImage(bits, width, height, stride, blueFirst ? QImage::Format_RGB32 : QImage::Format_RGBX8888)
                    .convertToFormat(QImage::Format_RGB888);
    }
    frame.unmap();
    return image;
}

} // namespace

struct OnnxHandPoseDetector::Models {
    cv::dnn::Net palm;
    cv::dnn::Net landmark;
};

struct OnnxHandPoseDetector::Hand {
    std::array<QPointF, landmarkCount> points;
    float presence = 0;
    Chirality chirality = Chirality::unknown;
};

QString OnnxHandPoseDetector::builtModelFolder()
{
    return QStringLiteral(ZORVIK_HAND_MODEL_DIR);
}

QString OnnxHandPoseDetector::modelFolder()
{
    const QString installed = QDir::cleanPath(
        QCoreApplication::applicationDirPath() + u'/' + QStringLiteral(ZORVIK_HAND_MODEL_DIR_FROM_BINDIR));
    return QFileInfo::exists(installed + QStringLiteral("/palm_detection.onnx")) ? installed : builtModelFolder();
}

OnnxHandPoseDetector::OnnxHandPoseDetector(QString modelFolder)
    : folder(std::move(modelFolder))
{
}

OnnxHandPoseDetector::~OnnxHandPoseDetector() = default;

OnnxHandPoseDetector::Models* OnnxHandPoseDetector::models() const
{
    std::lock_guard guard(loadLock);
    if (loadTried)
        return loaded.get();
    loadTried = true;
    const QString palmPath = folder + QStringLiteral("/palm_detection.onnx");
    const QString landmarkPath = folder + QStringLiteral("/hand_landmark.onnx");
    if (!QFileInfo::exists(palmPath) || !QFileInfo::exists(landmarkPath)) {
        failure = QStringLiteral("no hand-pose model is installed on this system");
        return nullptr;
    }
    try {
        auto models = std::make_unique<Models>();
        models->palm = cv::dnn::readNetFromONNX(palmPath.toStdString());
        models->landmark = cv::dnn::readNetFromONNX(landmarkPath.toStdString());
        if (models->palm.empty() || models->landmark.empty())
            throw cv::Exception(0, "empty network", "load", __FILE__, __LINE__);
        // The detector shares the machine with everything else the user runs.
        cv::setNumThreads(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
        loaded = std::move(models);
    } catch (const cv::Exception&) {
        failure = QStringLiteral("the hand-pose model could not be read");
    }
    return loaded.get();
}

bool OnnxHandPoseDetector::isAvailable() const
{
    return models() != nullptr;
}

QString OnnxHandPoseDetector::unavailableReason() const
{
    models();
    std::lock_guard guard(loadLock);
    return loaded ? QString() : failure;
}

std::optional<std::vector<HandPoseDetector::Observation>> OnnxHandPoseDetector::detect(const QVideoFrame& frame)
{
    const QImage image = frameImage(frame);
    if (image.isNull())
        return std::nullopt;
    return detect(image);
}

std::optional<std::vector<HandPoseDetector::Observation>> OnnxHandPoseDetector::detect(const QImage& image)
{
    if (!models() || image.isNull())
        return std::nullopt;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    std::optional<Hand> hand;
    try {
        if (tracked)
            hand = landmarks(rgb, *tracked);
        if (!hand) {
            // Lost, or never found: look for a palm in the whole frame.
            tracked.reset();
            if (const auto region = findPalm(rgb))
                hand = landmarks(rgb, *region);
        }
    } catch (const cv::Exception&) {
        tracked.reset();
        return std::nullopt;
    }
    if (!hand) {
        tracked.reset();
        return std::vector<Observation> {};
    }
    tracked = regionFromLandmarks(hand->points);

    std::vector<RecognizedPoint> points;
    for (const auto& [joint, index] : jointLandmarks) {
        const QPointF at = hand->points[index];
        // Normalised with the origin at the lower left, as the engine expects of a detector.
        points.push_back({joint, QPointF(at.x() / rgb.width(), 1 - at.y() / rgb.height()), hand->presence});
    }
    return std::vector {Observation {std::move(points), hand->chirality}};
}

std::optional<Region> OnnxHandPoseDetector::findPalm(const QImage& rgb)
{
    ++palmRuns;
    // The frame, letterboxed into the model's square input.
    const double side = std::max(rgb.width(), rgb.height());
    const QPointF origin(-(side - rgb.width()) / 2, -(side - rgb.height()) / 2);
    const double scale = side / palmInputSize;
    cv::dnn::Net& net = loaded->palm;
    net.setInput(sampled(rgb, origin, {scale, 0}, {0, scale}, palmInputSize));
    std::vector<cv::Mat> outputs;
    net.forward(outputs, std::vector<cv::String> {"output_0", "output_1"});
    if (outputs.size() != 2 || outputs[0].total() != palmAnchors().size() * palmValuesPerAnchor
        || outputs[1].total() != palmAnchors().size())
        return std::nullopt;
    const auto palms = suppressOverlaps(decodePalms(
        {outputs[0].ptr<float>(), outputs[0].total()}, {outputs[1].ptr<float>(), outputs[1].total()}, palmAnchors()));
    if (palms.empty())
        return std::nullopt;
    // The best palm, from the model's square to frame pixels.
    Palm palm = palms.front();
    const auto toFrame = [&](QPointF unit) { return origin + unit * side; };
    palm.box = QRectF(toFrame(palm.box.topLeft()), toFrame(palm.box.bottomRight()));
    for (QPointF& keypoint : palm.keypoints)
        keypoint = toFrame(keypoint);
    return regionFromPalm(palm);
}

std::optional<OnnxHandPoseDetector::Hand> OnnxHandPoseDetector::landmarks(const QImage& rgb, const Region& region)
{
    if (!(region.size > 1))
        return std::nullopt;
    const QPointF origin = region.toFrame({0, 0});
    const QPointF across = (region.toFrame({1, 0}) - origin) / landmarkInputSize;
    const QPointF down = (region.toFrame({0, 1}) - origin) / landmarkInputSize;
    cv::dnn::Net& net = loaded->landmark;
    net.setInput(sampled(rgb, origin, across, down, landmarkInputSize));
    std::vector<cv::Mat> outputs;
    net.forward(outputs, std::vector<cv::String> {"output_0", "output_1", "output_2"});
    if (outputs.size() != 3 || outputs[0].total() != landmarkCount * 3 || outputs[1].total() != 1
        || outputs[2].total() != 1)
        return std::nullopt;
    Hand hand;
    hand.presence = outputs[1].at<float>(0);
    if (!(hand.presence >= minimumPresence))
        return std::nullopt;
    const float* values = outputs[0].ptr<float>();
    for (int i = 0; i < landmarkCount; ++i) {
        const QPointF unit(values[3 * i] / landmarkInputSize, values[3 * i + 1] / landmarkInputSize);
        hand.points[i] = region.toFrame(unit);
    }
    // The model was trained on mirrored (selfie) images and names the hand as it appears there; the camera's
    // frames are not mirrored, so the hand it calls right is the person's left.
    const float rightInMirror = outputs[2].at<float>(0);
    hand.chirality = rightInMirror > 0.5f ? Chirality::left : Chirality::right;
    return hand;
}
