// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/CueSounds.h"

#include <cmath>
#include <numbers>

namespace CueSounds {
namespace {

// A sine whose pitch glides from `startHz` to `endHz`, with a short attack and an exponential decay.
void addTone(std::vector<float>& out, double startSeconds, double seconds, double startHz, double endHz, double peak,
    double decayPerSecond)
{
    const auto first = std::size_t(std::lround(startSeconds * sampleRate));
    const auto count = std::size_t(std::lround(seconds * sampleRate));
    // Growing pads with silence and leaves earlier samples in place, so tones can be laid one
    // after another. The second "Morse" beep starts at 0.075 s, frame 3600, while the first ended
    // at frame 2160, which leaves a 30 ms gap.
    if (out.size() < first + count)
        out.resize(first + count, 0.0f);
    constexpr double attack = 0.003;
    constexpr double release = 0.005;
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / sampleRate;
        const double hz = startHz + (endHz - startHz) * (t / seconds);
        // The phase is summed step by step because the pitch changes: computing it as `hz * t`
        // would make the glide run twice as fast as asked.
        phase += 2 * std::numbers::pi * hz / sampleRate;
        double envelope = std::exp(-decayPerSecond * t);
        // Ramps the first 3 ms up from zero and the last 5 ms down towards it, so the tone neither
        // starts nor ends with a click.
        envelope *= std::min(1.0, t / attack) * std::min(1.0, (seconds - t) / release);
        out[first + i] += float(peak * envelope * std::sin(phase));
    }
}

std::vector<qint16> toInt16(const std::vector<float>& in)
{
    std::vector<qint16> out(in.size());
    // Clamping comes first because tones are added together and a sum beyond 1.0 would not fit 16
    // bits.
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = qint16(std::lround(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
    return out;
}

} // namespace

std::optional<std::vector<qint16>> samples(const QString& soundName)
{
    std::vector<float> pcm;
    if (soundName == QLatin1String("Pop")) {
        addTone(pcm, 0, 0.07, 900, 320, 0.45, 45);
    } else if (soundName == QLatin1String("Tink")) {
        addTone(pcm, 0, 0.06, 2600, 2400, 0.3, 60);
    } else if (soundName == QLatin1String("Morse")) {
        for (int beep = 0; beep < 3; ++beep)
            addTone(pcm, beep * 0.075, 0.045, 1250, 1250, 0.3, 8);
    } else {
        return std::nullopt;
    }
    return toInt16(pcm);
}

} // namespace CueSounds
