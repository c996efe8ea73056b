// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

#include <deque>
#include <memory>
#include <vector>

class Resampler;
struct SpeexEchoState_;
struct SpeexPreprocessState_;

// Takes the speaker's own sound out of the microphone (speexdsp's adaptive echo canceller, with its residual
// echo suppressor). The microphone runs at `sampleRate`; the reference is what the speaker plays, at its own
// rate, handed over as it goes out to the device. Not thread-safe: the realtime session drives it from its
// audio queue only.
class EchoCanceller {
public:
    // Nothing when the canceller cannot be made for these rates.
    static std::unique_ptr<EchoCanceller> create(double sampleRate, double referenceRate);
    ~EchoCanceller();
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // What the speaker plays now.
    void playback(const float* samples, std::size_t count);
    // Microphone samples in, the same samples with the echo removed out. Works in whole frames of 10 ms, so the
    // output trails the input by less than one frame.
    std::vector<qint16> capture(const std::vector<qint16>& samples);
    // Forgets the reference not yet matched with the microphone, after the speaker's queue was dropped.
    void clearReference();

    int frameSize() const { return frame; }

private:
    EchoCanceller(int sampleRate, int frame, std::unique_ptr<Resampler> referenceResampler);

    int frame;
    std::size_t referenceLimit;
    SpeexEchoState_* echo = nullptr;
    SpeexPreprocessState_* preprocess = nullptr;
    std::unique_ptr<Resampler> referenceResampler;
    std::deque<qint16> reference;
    std::vector<qint16> pendingCapture;
    std::vector<float> resampled;
};
