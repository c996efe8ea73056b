// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakeFrontEnd.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int melBins = SpeechEmbedder::melBins;
constexpr int blockFrames = SpeechEmbedder::framesPerBlock;
constexpr int windowFrames = SpeechEmbedder::windowFrames;
constexpr int frameHop = 160;
// The 76 frames of a window reach back into the 10th newest block (its last 4 frames), so that much audio is
// kept for the mel model to catch up on after silence.
constexpr int keptBlocks = (windowFrames + blockFrames - 1) / blockFrames;
constexpr int keptSamples = WakeFrontEnd::contextSamples + keptBlocks * WakeFrontEnd::stepSamples;
// The gate looks at the audio in 10 ms hops lined up with the steps. A window's oldest frame is the 5th of the
// oldest kept block: its frames span the last 79 hops.
constexpr int hopsPerStep = WakeFrontEnd::stepSamples / frameHop;
constexpr int oldestFrame = keptBlocks * blockFrames - windowFrames;
constexpr int windowHops = keptSamples / frameHop - oldestFrame;
static_assert(windowHops == 79);
// A hop is louder than the room when its power is twice the floor's (3 dB) and above a microphone's own hiss (about
// -56 dBFS). The floor rises towards louder hops by at most 3 dB a second: speech, and the reverberation that fills
// its gaps, hardly lift it, so that the quiet end of a word still counts as sound. On the wake corpus's phrases
// (some at -35 dBFS in noise 5 dB below) no step whose window held a hop of the phrase at least as loud as the
// noise around it was skipped, but for onsets at the room's hiss level.
constexpr NoiseFloor::Tuning gateTuning {
    .overFloor = 2, .quietest = 50.0 * 50.0, .rise = 1, .largestRise = 1.0069317 /* 10^(0.03/10): 3 dB/s */};

// Drops the oldest `count` values of `values` and copies `added` to its end.
void shiftIn(std::vector<float>& values, const float* added, std::size_t count)
{
    std::memmove(values.data(), values.data() + count, (values.size() - count) * sizeof(float));
    std::memcpy(values.data() + values.size() - count, added, count * sizeof(float));
}

} // namespace

WakeFrontEnd::WakeFrontEnd(SpeechEmbedder& embedder)
    : WakeFrontEnd(embedder, Options())
{
}

WakeFrontEnd::WakeFrontEnd(SpeechEmbedder& embedder, Options options)
    : embedder(embedder)
    , options(options)
    , audio(keptSamples, 0.0f)
    , mel(std::size_t(windowFrames) * melBins, 0.0f)
    , embeddings(std::size_t(windowSteps) * embeddingSize, 0.0f)
    , floor(gateTuning)
{
}

bool WakeFrontEnd::prime()
{
    const bool first = silentBlock.empty();
    if (first) {
        const std::vector<float> zeros(SpeechEmbedder::blockSamples, 0.0f);
        silentBlock.resize(std::size_t(blockFrames) * melBins);
        if (!embedder.melFrames(zeros.data(), silentBlock.data())) {
            silentBlock.clear();
            return false;
        }
    }
    // As after a long silence: every kept block is one of zeros.
    for (int f = 0; f < windowFrames; ++f)
        std::copy_n(silentBlock.data() + (f + oldestFrame) % blockFrames * melBins, melBins, mel.data() + f * melBins);
    if (first && !embedder.embed(mel.data(), 1, silentEmbedding.data())) {
        silentBlock.clear();
        return false;
    }
    for (int step = 0; step < windowSteps; ++step)
        std::copy(silentEmbedding.begin(), silentEmbedding.end(), embeddings.begin() + step * embeddingSize);
    std::fill(audio.begin(), audio.end(), 0.0f);
    filled = 0;
    staleBlocks = 0;
    floor.forget();
    quietHops = 0;
    lastEmbeddedSilence = false;
    lastGated = false;
    made = 0;
    gated = 0;
    primed = true;
    return true;
}

void WakeFrontEnd::reset()
{
    broken = false;
    primed = false;
    if (!silentBlock.empty())
        prime();
}

template<typename Sample> std::size_t WakeFrontEnd::take(const Sample* samples, std::size_t count)
{
    const std::size_t n = std::min(count, std::size_t(stepSamples) - filled);
    float* into = audio.data() + (keptSamples - stepSamples) + filled;
    for (std::size_t i = 0; i < n; ++i)
        into[i] = float(samples[i]);
    filled += n;
    return n;
}

WakeFrontEnd::Step WakeFrontEnd::prepareStep()
{
    const float* newest = audio.data() + (keptSamples - stepSamples);
    for (int hop = 0; hop < hopsPerStep; ++hop) {
        double power = 0;
        for (int i = 0; i < frameHop; ++i) {
            const double sample = newest[hop * frameHop + i];
            power += sample * sample;
        }
        quietHops = floor.loud(power / frameHop) ? 0 : std::min(quietHops + 1, windowHops);
    }
    staleBlocks = std::min(staleBlocks + 1, keptBlocks);
    const bool silence = quietHops >= windowHops;

    Step step = Step::embed;
    if (options.gate && silence && lastEmbeddedSilence) {
        step = Step::reuse;
    } else {
        std::array<float, blockFrames * melBins> frames;
        for (int block = keptBlocks - staleBlocks; block < keptBlocks; ++block) {
            if (!embedder.melFrames(audio.data() + block * stepSamples, frames.data()))
                return Step::failed;
            shiftIn(mel, frames.data(), frames.size());
        }
        staleBlocks = 0;
        lastEmbeddedSilence = silence;
    }
    std::memmove(audio.data(), audio.data() + stepSamples, (keptSamples - stepSamples) * sizeof(float));
    filled = 0;
    lastGated = step == Step::reuse;
    gated += lastGated;
    ++made;
    return step;
}

void WakeFrontEnd::push(const float* embedding)
{
    shiftIn(embeddings, embedding, embeddingSize);
}

void WakeFrontEnd::pushReused()
{
    std::memmove(
        embeddings.data(), embeddings.data() + embeddingSize, (embeddings.size() - embeddingSize) * sizeof(float));
}

template<typename Sample>
bool WakeFrontEnd::feedSamples(const Sample* samples, std::size_t count, const StepHandler& onStep)
{
    if (broken || (!primed && !prime())) {
        broken = true;
        return false;
    }
    while (count > 0) {
        const std::size_t taken = take(samples, count);
        samples += taken;
        count -= taken;
        if (filled < std::size_t(stepSamples))
            break;
        const Step step = prepareStep();
        if (step == Step::failed || (step == Step::embed && !embedder.embed(mel.data(), 1, fresh.data()))) {
            broken = true;
            return false;
        }
        if (step == Step::embed)
            push(fresh.data());
        else
            pushReused();
        if (onStep)
            onStep();
    }
    return true;
}

bool WakeFrontEnd::feed(const float* samples, std::size_t count, const StepHandler& onStep)
{
    return feedSamples(samples, count, onStep);
}

bool WakeFrontEnd::feed(const qint16* samples, std::size_t count, const StepHandler& onStep)
{
    return feedSamples(samples, count, onStep);
}

std::optional<std::vector<WakeFrontEnd::Embedding>> WakeFrontEnd::embedClip(
    SpeechEmbedder& embedder, const float* samples, std::size_t count)
{
    return embedClip(embedder, samples, count, Options());
}

std::optional<std::vector<WakeFrontEnd::Embedding>> WakeFrontEnd::embedClip(
    SpeechEmbedder& embedder, const float* samples, std::size_t count, Options options)
{
    WakeFrontEnd front(embedder, options);
    std::vector<Embedding> embeddings;
    embeddings.reserve(count / stepSamples);
    const bool fed = front.feed(samples, count, [&] {
        embeddings.emplace_back();
        std::copy_n(front.latest(), embeddingSize, embeddings.back().begin());
    });
    if (!fed)
        return std::nullopt;
    return embeddings;
}
