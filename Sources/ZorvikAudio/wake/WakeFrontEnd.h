// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/NoiseFloor.h"
#include "ZorvikAudio/wake/SpeechEmbedder.h"

#include <QtGlobal>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

// The wake phrase's front end: 16 kHz mono audio in, one speech embedding per 80 ms step out, and the last 16 of
// them (1.28 s), which the phrase's classifier reads.
//
// Every 1280 new samples it runs the mel model on the last 1760 (the new ones and 480 before them: exactly 8 new
// frames), keeps the last 76 mel frames and embeds them. The stream starts as if digital silence had come before
// it.
//
// In silence it is nearly free: while every frame of the last 76 is no louder than the room's noise floor (and
// the last embedding made was of such a silence), the step reuses that embedding, and the mel model waits until
// it is needed again. The floor is learned from the audio; speech a few decibels above it, however quiet, keeps
// the models running.
//
// One thread at a time uses it (the recogniser's decode queue, never the audio thread); in steady state it
// allocates nothing.
class WakeFrontEnd {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int stepSamples = 1280; // 80 ms
    static constexpr int contextSamples = SpeechEmbedder::blockSamples - stepSamples;
    static constexpr int windowSteps = 16; // what the classifier reads: 1.28 s
    static constexpr int embeddingSize = SpeechEmbedder::embeddingSize;

    using Embedding = std::array<float, embeddingSize>;
    using StepHandler = std::function<void()>;

    struct Options {
        // Skip the models in silence; off, every step runs both.
        bool gate = true;
    };

    explicit WakeFrontEnd(SpeechEmbedder& embedder);
    WakeFrontEnd(SpeechEmbedder& embedder, Options options);
    WakeFrontEnd(const WakeFrontEnd&) = delete;
    WakeFrontEnd& operator=(const WakeFrontEnd&) = delete;

    // Audio in, at the scale of 16-bit samples (±32768), in buffers of any size. After each step `onStep` is
    // called, when `window()` ends with the step's embedding. False when the models failed: the front end then
    // makes no more steps until `reset`.
    bool feed(const float* samples, std::size_t count, const StepHandler& onStep = {});
    bool feed(const qint16* samples, std::size_t count, const StepHandler& onStep = {});

    // The last `windowSteps` embeddings, oldest first: `windowSteps` × `embeddingSize` values. Before the first
    // step, nothing meaningful; until `windowSteps` steps have been made, the first ones are of digital silence.
    const float* window() const { return embeddings.data(); }
    // The step's own embedding: the last of the window.
    const float* latest() const { return embeddings.data() + (windowSteps - 1) * embeddingSize; }
    // Steps made since the start (or `reset`): the last one ended at sample `steps() * stepSamples` of the stream.
    qint64 steps() const { return made; }
    // Of these, the steps that reused the embedding of silence before them.
    qint64 gatedSteps() const { return gated; }
    bool lastStepGated() const { return lastGated; }
    bool failed() const { return broken; }

    // A new stream: digital silence before it, the noise floor learned again.
    void reset();

    // The embeddings of each step of a whole clip (its samples at the scale of 16-bit audio): what a fresh front
    // end fed the clip makes, the trailing part of a step left out. Nothing when the models failed.
    static std::optional<std::vector<Embedding>> embedClip(
        SpeechEmbedder& embedder, const float* samples, std::size_t count);
    static std::optional<std::vector<Embedding>> embedClip(
        SpeechEmbedder& embedder, const float* samples, std::size_t count, Options options);

private:
    enum class Step { reuse, embed, failed };

    // Takes samples up to the end of the current step; how many it took.
    template<typename Sample> std::size_t take(const Sample* samples, std::size_t count);
    template<typename Sample> bool feedSamples(const Sample* samples, std::size_t count, const StepHandler& onStep);
    // The models' view of digital silence, made once; false when they failed.
    bool prime();
    // A full step of samples is in: the gate's judgement, the mel window brought up to date when the step needs
    // its embedding, and room for the next step's samples.
    Step prepareStep();
    // The step's embedding goes to the end of the window; a reused one is the one already there.
    void push(const float* embedding);
    void pushReused();

    SpeechEmbedder& embedder;
    Options options;
    bool primed = false;
    bool broken = false;
    std::vector<float> silentBlock; // mel frames of a block of zeros
    Embedding silentEmbedding {};
    Embedding fresh {};

    // The audio of the last blocks the mel window may still need (the oldest one's context first); the current
    // step's samples fill its end.
    std::vector<float> audio;
    std::size_t filled = 0; // of the current step
    // The last 76 mel frames, and how many of the newest blocks they lack.
    std::vector<float> mel;
    int staleBlocks = 0;
    std::vector<float> embeddings;
    // The gate: the floor, how many 10 ms hops in a row were no louder than it, and whether the last embedding
    // made was of silence.
    NoiseFloor floor;
    int quietHops = 0;
    bool lastEmbeddedSilence = false;
    bool lastGated = false;
    qint64 made = 0;
    qint64 gated = 0;
};
