// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/linux/OpenCvSpeechEmbedder.h"

#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

namespace {

// The rows of a window that the first part of the embedding model needs for the next step's 4 new rows, and the
// rows of the first part's output that the second needs for its 2.
constexpr int stepRows = 12;
// Windows per run of the embedding model: OpenCV keeps every layer's output for the whole batch, 230 KB a window
// for the first alone, so a long list is embedded a part at a time.
constexpr std::size_t largestBatch = 32;
// The mel model's own last step, which OpenCV cannot run: every value is raised to at least the call's loudest
// less this many decibels.
constexpr float dynamicRange = 80;

// OpenCV runs a parallel loop that starts inside another one serially, on its calling thread. Inside this one,
// the models' layers run on this thread alone, whatever number of threads the process lets OpenCV use.
bool onThisThread(const std::function<bool()>& run)
{
    bool done = false;
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) {
        try {
            done = run();
        } catch (const cv::Exception&) {
            done = false;
        }
    });
    return done;
}

// Drops the oldest rows of each channel of `kept` ([1, channels, rows, width]) and appends those of `added`.
void shiftRows(cv::Mat& kept, const cv::Mat& added)
{
    const int rows = kept.size[2];
    const int fresh = added.size[2];
    const std::size_t width = std::size_t(kept.size[3]);
    for (int channel = 0; channel < kept.size[1]; ++channel) {
        float* into = kept.ptr<float>(0, channel);
        std::memmove(into, into + fresh * width, (rows - fresh) * width * sizeof(float));
        std::memcpy(into + (rows - fresh) * width, added.ptr<float>(0, channel), fresh * width * sizeof(float));
    }
}

// The last `rows` rows of each channel of `from`, into `into` (made [1, channels, rows, width] once).
void lastRows(const cv::Mat& from, int rows, cv::Mat& into)
{
    const int sizes[] = {1, from.size[1], rows, from.size[3]};
    into.create(4, sizes, CV_32F);
    const std::size_t width = std::size_t(from.size[3]);
    for (int channel = 0; channel < from.size[1]; ++channel)
        std::memcpy(into.ptr<float>(0, channel), from.ptr<float>(0, channel) + (from.size[2] - rows) * width,
            rows * width * sizeof(float));
}

} // namespace

struct OpenCvSpeechEmbedder::Nets {
    cv::dnn::Net mel;
    cv::dnn::Net embedding;
    // The embedding model in three parts, split where its time axis has been halved once and twice, and what the
    // first two made of the last window embedded alone. Convolutions and poolings without padding in time, and
    // three halvings of it, make the model move on by exactly one output for 8 frames: the next step's window
    // needs only the first part's output for the last 12 frames (4 new rows) and the second's for the last 12 of
    // those rows (2 new rows). It gives the whole model's numbers, to the bit, for less than half its work.
    std::array<cv::dnn::Net, 3> parts;
    bool stepwise = false;
    std::vector<float> previous;
    cv::Mat first;
    cv::Mat second;
    cv::Mat tail;

    bool melFrames(const float* samples, float* frames)
    {
        const int dims[] = {1, blockSamples};
        mel.setInput(cv::Mat(2, dims, CV_32F, const_cast<float*>(samples)));
        const cv::Mat out = mel.forward();
        constexpr std::size_t count = std::size_t(framesPerBlock) * melBins;
        if (out.total() != count || out.type() != CV_32F || !out.isContinuous())
            return false;
        const float* decibels = out.ptr<float>();
        const float lowest = *std::max_element(decibels, decibels + count) - dynamicRange;
        for (std::size_t i = 0; i < count; ++i)
            frames[i] = std::max(decibels[i], lowest) / 10 + 2;
        return true;
    }

    bool embed(const float* windows, std::size_t count, float* embeddings)
    {
        return count == 1 && stepwise ? embedNext(windows, embeddings) : embedWhole(windows, count, embeddings);
    }

    bool embedWhole(const float* windows, std::size_t count, float* embeddings)
    {
        constexpr std::size_t windowSize = std::size_t(windowFrames) * melBins;
        for (std::size_t first = 0; first < count; first += largestBatch) {
            const std::size_t part = std::min(largestBatch, count - first);
            const int dims[] = {int(part), windowFrames, melBins, 1};
            embedding.setInput(cv::Mat(4, dims, CV_32F, const_cast<float*>(windows + first * windowSize)));
            if (!copied(embedding.forward(), part * embeddingSize, embeddings + first * embeddingSize))
                return false;
        }
        return true;
    }

    // One window: from the last one's parts when it is that window moved on by a step.
    bool embedNext(const float* window, float* embedding)
    {
        constexpr int kept = windowFrames - framesPerBlock;
        const bool follows = !previous.empty()
            && std::equal(window, window + kept * melBins, previous.data() + framesPerBlock * melBins);
        previous.clear(); // until the parts' rows are this window's
        if (follows) {
            const int dims[] = {1, 1, stepRows, melBins};
            parts[0].setInput(
                cv::Mat(4, dims, CV_32F, const_cast<float*>(window + (windowFrames - stepRows) * melBins)));
            const cv::Mat newFirst = parts[0].forward();
            if (newFirst.dims != 4 || newFirst.size[2] != framesPerBlock / 2 || newFirst.size[1] != first.size[1])
                return false;
            shiftRows(first, newFirst);
            lastRows(first, stepRows, tail);
            parts[1].setInput(tail);
            const cv::Mat newSecond = parts[1].forward();
            if (newSecond.dims != 4 || newSecond.size[2] != framesPerBlock / 4 || newSecond.size[1] != second.size[1])
                return false;
            shiftRows(second, newSecond);
        } else {
            const int dims[] = {1, 1, windowFrames, melBins};
            parts[0].setInput(cv::Mat(4, dims, CV_32F, const_cast<float*>(window)));
            parts[0].forward().copyTo(first);
            parts[1].setInput(first);
            parts[1].forward().copyTo(second);
            if (first.dims != 4 || second.dims != 4 || first.size[2] < stepRows)
                return false;
        }
        parts[2].setInput(second);
        if (!copied(parts[2].forward(), embeddingSize, embedding))
            return false;
        previous.assign(window, window + windowFrames * melBins);
        return true;
    }

    static bool copied(const cv::Mat& out, std::size_t count, float* into)
    {
        if (out.total() != count || out.type() != CV_32F || !out.isContinuous())
            return false;
        std::copy_n(out.ptr<float>(), count, into);
        return true;
    }
};

// Whether the embedding model's parts are there and give, for two windows a step apart, the whole model's numbers.
bool OpenCvSpeechEmbedder::stepwiseServes(Nets& nets) const
{
    for (int part = 0; part < 3; ++part) {
        const QString path = folder.embeddingPart(part + 1);
        if (!QFileInfo(path).isFile())
            return false;
        nets.parts[part] = cv::dnn::readNetFromONNX(path.toStdString());
        if (nets.parts[part].empty())
            return false;
    }
    constexpr std::size_t windowSize = std::size_t(windowFrames) * melBins;
    std::vector<float> frames(windowSize + framesPerBlock * melBins);
    quint32 state = 1;
    for (float& value : frames) {
        state = state * 1664525u + 1013904223u;
        value = float(state >> 8) / float(1u << 24) * 18 - 8; // over the range of the mel values
    }
    std::vector<float> whole(2 * embeddingSize);
    std::vector<float> stepwise(2 * embeddingSize);
    nets.stepwise = true;
    for (int step = 0; step < 2; ++step) {
        const float* window = frames.data() + step * framesPerBlock * melBins;
        if (!nets.embedWhole(window, 1, whole.data() + step * embeddingSize)
            || !nets.embedNext(window, stepwise.data() + step * embeddingSize))
            return false;
    }
    return whole == stepwise;
}

OpenCvSpeechEmbedder::OpenCvSpeechEmbedder(WakeModelFolder folder)
    : folder(std::move(folder))
{
}

OpenCvSpeechEmbedder::~OpenCvSpeechEmbedder() = default;

OpenCvSpeechEmbedder::Nets* OpenCvSpeechEmbedder::nets() const
{
    std::call_once(loadOnce, [this] {
        if (!folder.holdsModels()) {
            failure = folder.missingReason;
            return;
        }
        auto nets = std::make_unique<Nets>();
        const bool read = onThisThread([&] {
            nets->mel = cv::dnn::readNetFromONNX(folder.melModel().toStdString());
            nets->embedding = cv::dnn::readNetFromONNX(folder.embeddingModel().toStdString());
            return !nets->mel.empty() && !nets->embedding.empty();
        });
        if (!read) {
            failure = QStringLiteral("the wake-phrase models in %1 could not be read").arg(folder.path);
            return;
        }
        // Once on silence, so that a model that reads but cannot run is found here, and the first real call
        // does not pay for OpenCV's set-up.
        std::vector<float> samples(blockSamples, 0.0f);
        std::vector<float> frames(std::size_t(windowFrames) * melBins, 0.0f);
        std::vector<float> embedding(embeddingSize);
        if (!onThisThread([&] {
                return nets->melFrames(samples.data(), frames.data())
                    && nets->embedWhole(frames.data(), 1, embedding.data());
            })) {
            failure = QStringLiteral("the wake-phrase models in %1 could not be run").arg(folder.path);
            return;
        }
        nets->stepwise = onThisThread([&] { return stepwiseServes(*nets); });
        loaded = std::move(nets);
    });
    return loaded.get();
}

bool OpenCvSpeechEmbedder::isAvailable() const
{
    return nets() != nullptr;
}

bool OpenCvSpeechEmbedder::stepsCheaply() const
{
    const Nets* models = nets();
    return models && models->stepwise;
}

QString OpenCvSpeechEmbedder::unavailableReason() const
{
    return nets() ? QString() : failure;
}

bool OpenCvSpeechEmbedder::melFrames(const float* samples, float* frames)
{
    Nets* models = nets();
    return models && onThisThread([&] { return models->melFrames(samples, frames); });
}

bool OpenCvSpeechEmbedder::embed(const float* windows, std::size_t count, float* embeddings)
{
    Nets* models = nets();
    return models && onThisThread([&] { return models->embed(windows, count, embeddings); });
}
