// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/Resampler.h"

#include <speex/speex_resampler.h>

#include <cmath>

namespace {

// Wraps a one-channel Speex resampler and counts the samples going in and out. The constructor
// settles the mode: invalid, where calls do nothing; plain copying, when the rates match and no
// state exists; or filtering. Audio goes through process() piece by piece, then finish() uses the
// two counts to work out how much of the tail is still owed.
constexpr std::size_t chunk = 4096;

bool representable(double rate)
{
    // NaN fails the comparison and is rejected too.
    return rate >= 1 && rate < 2147483648.0;
}

} // namespace

Resampler::Resampler(double inputRate, double outputRate)
{
    if (!representable(inputRate) || !representable(outputRate))
        return;
    inRate = quint32(std::lround(inputRate));
    outRate = quint32(std::lround(outputRate));
    valid = true;
    // Compared after rounding, so 44100.2 and 44100 Hz count as equal.
    if (inRate == outRate)
        return;
    int error = 0;
    state = speex_resampler_init(1, inRate, outRate, SPEEX_RESAMPLER_QUALITY_DESKTOP, &error);
    if (!state || error != RESAMPLER_ERR_SUCCESS) {
        valid = false;
        return;
    }
    // Output starts with the first input sample rather than with the filter's delay.
    speex_resampler_skip_zeros(state);
}

Resampler::~Resampler()
{
    if (state)
        speex_resampler_destroy(state);
}

void Resampler::process(const float* input, std::size_t count, std::vector<float>& out)
{
    if (!valid || count == 0)
        return;
    consumed += count;
    if (!state) {
        out.insert(out.end(), input, input + count);
        produced += count;
        return;
    }
    float buffer[chunk];
    while (count > 0) {
        spx_uint32_t inLength = spx_uint32_t(std::min(count, chunk));
        spx_uint32_t outLength = chunk;
        speex_resampler_process_float(state, 0, input, &inLength, buffer, &outLength);
        out.insert(out.end(), buffer, buffer + outLength);
        produced += outLength;
        // Speex overwrites both lengths with what it really read and wrote, so advance by those.
        input += inLength;
        count -= inLength;
        if (inLength == 0 && outLength == 0)
            break;
    }
}

void Resampler::finish(std::vector<float>& out)
{
    if (!valid || !state)
        return;
    // For example, 48000 samples taken from 48000 to 16000 Hz should give 16000; if 15950 came
    // out, 50 are missing.
    const auto expected = quint64(std::llround(double(consumed) * outRate / inRate));
    if (produced >= expected)
        return;
    quint64 missing = expected - produced;
    // Silence pushes the samples still inside the filter out.
    const std::vector<float> zeros(chunk, 0.0f);
    float buffer[chunk];
    // The round limit ends the loop even if the resampler yields nothing.
    for (int guard = 0; missing > 0 && guard < 64; ++guard) {
        spx_uint32_t inLength = chunk;
        spx_uint32_t outLength = chunk;
        speex_resampler_process_float(state, 0, zeros.data(), &inLength, buffer, &outLength);
        const auto take = spx_uint32_t(std::min<quint64>(outLength, missing));
        out.insert(out.end(), buffer, buffer + take);
        produced += take;
        missing -= take;
    }
}
