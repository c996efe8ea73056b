// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeSpeechEmbedder.h"

#include <cmath>

// Replaces the two speech models with plain arithmetic on the input, so that a test can trace each
// output back to its source. Both model calls first pass the same gate, which counts the call and
// decides whether it fails. A failed call therefore counts as a call, but writes no output and
// leaves the mel and window counters alone. An empty reason means available.
bool FakeSpeechEmbedder::isAvailable() const
{
    return reason.isEmpty();
}

QString FakeSpeechEmbedder::unavailableReason() const
{
    return reason;
}

void FakeSpeechEmbedder::setUnavailable(const QString& why)
{
    reason = why;
}

void FakeSpeechEmbedder::failFromCall(int count)
{
    failingFrom = count;
}

bool FakeSpeechEmbedder::fails()
{
    // Counts before deciding: with failingFrom 3, calls 1 and 2 succeed and call 3 and later ones
    // fail. A failingFrom of 0 turns this off.
    ++calls;
    return !reason.isEmpty() || (failingFrom > 0 && calls >= failingFrom);
}

bool FakeSpeechEmbedder::melFrames(const float* samples, float* frames)
{
    if (fails())
        return false;
    ++mels;
    for (int f = 0; f < framesPerBlock; ++f) {
        // Frames start 160 samples apart but span 512, so the caller must supply (framesPerBlock -
        // 1) * 160 + 512 samples.
        const float* frame = samples + f * 160;
        double power = 0;
        for (int i = 0; i < 512; ++i)
            power += double(frame[i]) * frame[i];
        float* out = frames + f * melBins;
        out[0] = frame[0];
        out[1] = frame[511];
        for (int b = 2; b < melBins; ++b)
            out[b] = float(std::log10(power / 512 + 1) + 0.01 * b);
    }
    return true;
}

bool FakeSpeechEmbedder::embed(const float* windows, std::size_t count, float* embeddings)
{
    if (fails())
        return false;
    windowsEmbedded += int(count);
    constexpr int windowSize = windowFrames * melBins;
    for (std::size_t w = 0; w < count; ++w) {
        const float* window = windows + w * windowSize;
        float* out = embeddings + w * embeddingSize;
        out[0] = window[(windowFrames - 1) * melBins];
        out[1] = window[0];
        for (int j = 2; j < embeddingSize; ++j) {
            double sum = 0;
            for (int i = 0; i < windowSize; ++i)
                sum += window[i] * double((i * j) % 7 - 3);
            out[j] = float(sum * 1e-3);
        }
    }
    return true;
}
