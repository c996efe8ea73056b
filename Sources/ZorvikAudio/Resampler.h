// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

#include <vector>

struct SpeexResamplerState_;

// Band-limited sample-rate conversion of one channel of float audio, chunk by chunk (a windowed-sinc filter,
// not sample dropping, so that nothing above the new Nyquist frequency folds back into speech).
class Resampler {
public:
    // Rates are rounded to whole hertz; rates below 1 Hz or beyond 2^31 make the resampler invalid.
    Resampler(double inputRate, double outputRate);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool isValid() const { return valid; }

    // Appends the converted samples of `count` input samples to `out`.
    void process(const float* input, std::size_t count, std::vector<float>& out);
    // Appends what the filter still holds, so that the whole output lasts as long as the whole input.
    void finish(std::vector<float>& out);

private:
    SpeexResamplerState_* state = nullptr;
    quint32 inRate = 0;
    quint32 outRate = 0;
    bool valid = false;
    quint64 consumed = 0;
    quint64 produced = 0;
};
