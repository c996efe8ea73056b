// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/SpeechEmbedder.h"

// Speech models for tests whose outputs tell what reached them. A mel frame's first two bins are the first and
// the last sample of the frame's 512, the others its loudness (log10 of its mean square, plus 1); an embedding's
// first two values are the first sample of the window's newest and of its oldest frame, the others a mix of the
// whole window, so that a frame in the wrong place changes them. It counts its calls, and can be made to fail.
class FakeSpeechEmbedder final : public SpeechEmbedder {
public:
    bool isAvailable() const override;
    QString unavailableReason() const override;
    bool melFrames(const float* samples, float* frames) override;
    bool embed(const float* windows, std::size_t count, float* embeddings) override;

    // The models are missing, for this reason.
    void setUnavailable(const QString& reason);
    // Every model call from the `calls`-th on (counting both models, from 1) fails.
    void failFromCall(int calls);

    int melCalls() const { return mels; }
    int embeddedWindows() const { return windowsEmbedded; }

private:
    bool fails();

    QString reason;
    int failingFrom = 0;
    int calls = 0;
    int mels = 0;
    int windowsEmbedded = 0;
};
