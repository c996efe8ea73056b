// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/EchoCanceller.h"

#include "ZorvikAudio/Resampler.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>

namespace {

// How much echo the filter models: the speaker-to-microphone path and the devices' buffering.
constexpr double tailSeconds = 0.3;
// Reference the microphone has not caught up with is dropped beyond this, so that a stalled microphone never
// leaves the two streams seconds apart.
constexpr double referenceSeconds = 0.5;

qint16 toSample(float value)
{
    // Clamping first keeps loud samples from wrapping around in 16 bits: 1.5 becomes 32767, -1
    // becomes -32767 and 0.5 becomes 16384.
    return qint16(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

std::unique_ptr<EchoCanceller> EchoCanceller::create(double sampleRate, double referenceRate)
{
    // Written as a negated range so that NaN is refused too.
    if (!(sampleRate >= 8000 && sampleRate <= 48000))
        return nullptr;
    auto resampler = std::make_unique<Resampler>(referenceRate, sampleRate);
    if (!resampler->isValid())
        return nullptr;
    const int rate = int(std::lround(sampleRate));
    // A frame is a hundredth of a second, 240 samples at 24000 Hz. The constructor cannot report
    // failure, so the two speex states are checked afterwards.
    std::unique_ptr<EchoCanceller> made(new EchoCanceller(rate, rate / 100, std::move(resampler)));
    if (!made->echo || !made->preprocess)
        return nullptr;
    return made;
}

EchoCanceller::EchoCanceller(int sampleRate, int frame, std::unique_ptr<Resampler> referenceResampler)
    : frame(frame)
    , referenceLimit(std::size_t(sampleRate * referenceSeconds))
    , referenceResampler(std::move(referenceResampler))
{
    echo = speex_echo_state_init(frame, int(sampleRate * tailSeconds));
    if (!echo)
        return;
    // The state was created from sample counts alone, so it has to be told the rate they stand
    // for.
    speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &sampleRate);
    preprocess = speex_preprocess_state_init(frame, sampleRate);
    if (!preprocess)
        return;
    // Only the residual echo suppression; noise is left as the microphone gives it (level control and voice
    // detection are off by default).
    int off = 0;
    speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_DENOISE, &off);
    // Links the preprocessor to the echo state, from which it estimates the echo left after
    // cancellation; the echo state must therefore outlive it.
    speex_preprocess_ctl(preprocess, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
}

EchoCanceller::~EchoCanceller()
{
    // Destroyed before the echo state it points to. Either may be null when construction stopped
    // early.
    if (preprocess)
        speex_preprocess_state_destroy(preprocess);
    if (echo)
        speex_echo_state_destroy(echo);
}

void EchoCanceller::playback(const float* samples, std::size_t count)
{
    resampled.clear();
    referenceResampler->process(samples, count, resampled);
    for (const float value : resampled)
        reference.push_back(toSample(value));
    // The oldest samples go first: at 24000 Hz the limit is 12000, so a queue of 12300 loses its
    // first 300.
    if (reference.size() > referenceLimit)
        reference.erase(reference.begin(), reference.begin() + std::ptrdiff_t(reference.size() - referenceLimit));
}

std::vector<qint16> EchoCanceller::capture(const std::vector<qint16>& samples)
{
    pendingCapture.insert(pendingCapture.end(), samples.begin(), samples.end());
    const std::size_t size = std::size_t(frame);
    // Only whole frames are processed. With frames of 240, 500 samples give 480 out and leave 20
    // waiting; the next 220 complete another frame. Fewer samples than a frame give an empty
    // result.
    const std::size_t frames = pendingCapture.size() / size;
    std::vector<qint16> cleaned(frames * size);
    std::vector<qint16> played(size);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::size_t available = std::min(size, reference.size());
        std::copy_n(reference.begin(), available, played.begin());
        // Where the speaker has played too little, silence stands in. `played` is reused between
        // frames, so without this the previous frame's samples would be taken for new reference.
        std::fill(played.begin() + std::ptrdiff_t(available), played.end(), qint16(0));
        // Each microphone frame uses up its share of the reference, which keeps the two streams in
        // step.
        reference.erase(reference.begin(), reference.begin() + std::ptrdiff_t(available));
        qint16* out = cleaned.data() + f * size;
        speex_echo_cancellation(echo, pendingCapture.data() + f * size, played.data(), out);
        // Runs in place on the cancelled frame, and after the canceller, whose state it reads.
        speex_preprocess_run(preprocess, out);
    }
    pendingCapture.erase(pendingCapture.begin(), pendingCapture.begin() + std::ptrdiff_t(frames * size));
    return cleaned;
}

void EchoCanceller::clearReference()
{
    // Microphone samples still waiting for a full frame are kept, as is what the filter has
    // learned.
    reference.clear();
}
