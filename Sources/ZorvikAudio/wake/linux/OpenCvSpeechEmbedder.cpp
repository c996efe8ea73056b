#include "ZorvikAudio/wake/linux/OpenCvSpeechEmbedder.h"

#include <algorithm>
#include <functional>
#include <opencv2/core/utility.hpp>
#include <opencv2/dnn.hpp>

namespace {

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

} // namespace

struct OpenCvSpeechEmbedder::Nets {
    cv::dnn::Net mel;
    cv::dnn::Net embedding;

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
        constexpr std::size_t windowSize = std::size_t(windowFrames) * melBins;
        for (std::size_t first = 0; first < count; first += largestBatch) {
            const std::size_t part = std::min(largestBatch, count - first);
            const int dims[] = {int(part), windowFrames, melBins, 1};
            embedding.setInput(cv::Mat(4, dims, CV_32F, const_cast<float*>(windows + first * windowSize)));
            const cv::Mat out = embedding.forward();
            if (out.total() != part * embeddingSize || out.type() != CV_32F || !out.isContinuous())
                return false;
            std::copy_n(out.ptr<float>(), part * embeddingSize, embeddings + first * embeddingSize);
        }
        return true;
    }
};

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
                    && nets->embed(frames.data(), 1, embedding.data());
            })) {
            failure = QStringLiteral("the wake-phrase models in %1 could not be run").arg(folder.path);
            return;
        }
        loaded = std::move(nets);
    });
    return loaded.get();
}

bool OpenCvSpeechEmbedder::isAvailable() const
{
    return nets() != nullptr;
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
