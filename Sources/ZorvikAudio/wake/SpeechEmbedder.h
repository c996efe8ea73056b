// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QString>

#include <cstddef>

// The two speech models under the wake phrase: a mel spectrogram of 16 kHz audio, and an embedding of 76 mel
// frames (760 ms) into 96 values that carry what was said there. An instance serves one thread at a time.
class SpeechEmbedder {
public:
    // One mel call: 1760 samples make 8 frames of 512 samples, 160 apart.
    static constexpr int blockSamples = 1760;
    static constexpr int framesPerBlock = 8;
    static constexpr int melBins = 32;
    // The embedding model's window and what it makes of it.
    static constexpr int windowFrames = 76;
    static constexpr int embeddingSize = 96;

    virtual ~SpeechEmbedder() = default;

    virtual bool isAvailable() const = 0;
    // Why the models cannot run, as a phrase in lower case; empty when they can.
    virtual QString unavailableReason() const = 0;
    // The mel frames of `blockSamples` mono 16 kHz samples at the scale of 16-bit audio (±32768), as the
    // embedding model takes them: `framesPerBlock` × `melBins` values, frame after frame, each raised to at
    // least this block's loudest value less 80 dB, then scaled from decibels to x/10 + 2. False when the model
    // could not run.
    virtual bool melFrames(const float* samples, float* frames) = 0;
    // The embeddings of `count` windows of `windowFrames` × `melBins` mel values, one window after another:
    // `count` × `embeddingSize` values. A window on its own that is the last one moved on by `framesPerBlock`
    // frames, as a stream's are, may cost less than others. False when the model could not run.
    virtual bool embed(const float* windows, std::size_t count, float* embeddings) = 0;
};
