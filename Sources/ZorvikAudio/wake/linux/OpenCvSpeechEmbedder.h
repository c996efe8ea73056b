// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/SpeechEmbedder.h"
#include "ZorvikAudio/wake/linux/WakeModelFolder.h"

#include <memory>
#include <mutex>

// The wake phrase's speech models as the build made them (ONNX, rewritten for OpenCV 4.6), run by OpenCV's dnn
// module on the calling thread alone: the models are small, and OpenCV's worker threads would cost more
// processor time than they save, and take them from the hand-pose detector. A window that is the last one moved
// on by a step (as a stream's are) costs less than half of another: the embedding model's first layers run only
// on its new frames.
//
// The models load on first use; without them, or when they cannot be read, the embedder reports itself
// unavailable and why. OpenCV's networks are not thread-safe: one thread at a time uses an instance, and threads
// that embed at the same time (a name being learned while the phrase is listened for) each have their own.
class OpenCvSpeechEmbedder final : public SpeechEmbedder {
public:
    explicit OpenCvSpeechEmbedder(WakeModelFolder folder = WakeModelFolder::locate());
    ~OpenCvSpeechEmbedder() override;

    bool isAvailable() const override;
    QString unavailableReason() const override;
    bool melFrames(const float* samples, float* frames) override;
    bool embed(const float* windows, std::size_t count, float* embeddings) override;

    // Whether a stream's next window is worked out from the last one's: the embedding model's parts are there and
    // agree with it.
    bool stepsCheaply() const;

private:
    struct Nets;

    Nets* nets() const;
    bool stepwiseServes(Nets& nets) const;

    const WakeModelFolder folder;
    mutable std::once_flag loadOnce;
    mutable std::unique_ptr<Nets> loaded;
    mutable QString failure;
};
