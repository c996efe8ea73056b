// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakeAugment.h"

#include <algorithm>
#include <cmath>

namespace {

// Degrades a clip in a fixed order: the room first, then the level, the hiss, the louder noise and
// last the clipping to 16-bit range. `draw` picks the conditions and `apply` carries them out,
// taking unit-power noise from `noise` and scaling it to the level wanted. All of them advance the
// caller's random generator, so the number and order of draws decide what later clips get.
constexpr double rate = 16000;
constexpr double fullScale = 32768;

// The mean square of the 20 ms frames within 30 dB of the loudest: the speech, not the pauses.
double speechPower(const std::vector<float>& samples)
{
    // 320 samples are 20 ms at 16 kHz. A remainder shorter than that is not measured, and a clip
    // without one whole frame gets the fallback power of 1.
    constexpr std::size_t frame = 320;
    std::vector<double> powers;
    for (std::size_t i = 0; i + frame <= samples.size(); i += frame) {
        double sum = 0;
        for (std::size_t k = i; k < i + frame; ++k)
            sum += double(samples[k]) * samples[k];
        powers.push_back(sum / frame);
    }
    if (powers.empty())
        return 1.0;
    const double top = *std::max_element(powers.begin(), powers.end());
    double sum = 0;
    int count = 0;
    for (double p : powers) {
        // A thousandth of the power is 30 dB down. With frames of 1000000, 500000 and 500 the
        // limit is 1000, so the pause is left out and the mean is 750000.
        if (p > top / 1000) {
            sum += p;
            ++count;
        }
    }
    // In a silent clip no frame passes the strict comparison, so the inner bound prevents a
    // division by zero.
    return std::max(sum / std::max(count, 1), 1.0);
}

// A room by a velvet-noise impulse response: after the direct sound, sparse taps of random sign, about one every
// 10 samples, decaying by 60 dB over the reverberation time. Cheap, and heard as a diffuse tail.
void reverberate(std::vector<float>& samples, double seconds, std::mt19937_64& random)
{
    const std::size_t length = std::size_t(seconds * rate);
    std::uniform_int_distribution<int> jitter(0, 9);
    std::uniform_real_distribution<double> directGain(1.0, 1.0 / 0.3);
    std::bernoulli_distribution sign(0.5);
    struct Tap {
        std::size_t delay;
        float gain;
    };
    std::vector<Tap> taps;
    const double direct = directGain(random);
    double energy = direct * direct;
    for (std::size_t base = 10; base < length; base += 10) {
        // Each tap falls somewhere in its own stretch of 10 samples, so delays only grow and the
        // first one past the end finishes the loop.
        const std::size_t delay = base + jitter(random);
        if (delay >= length)
            break;
        // exp(-6.9) is about 0.001, which is 60 dB down in amplitude when the delay reaches
        // `seconds`.
        const double gain = (sign(random) ? 1.0 : -1.0) * std::exp(-6.9 * double(delay) / rate / seconds);
        taps.push_back({delay, float(gain)});
        energy += gain * gain;
    }
    // Brings the summed squares of all gains, the direct sound's included, to 1, so that a longer
    // tail does not mean a larger total gain.
    const double norm = 1.0 / std::sqrt(energy);
    std::vector<float> out(samples.size() + length / 2, 0.0f);
    const float d = float(direct * norm);
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = samples[i] * d;
    for (const Tap& tap : taps) {
        const float g = float(tap.gain * norm);
        // The buffer grows by half the reverberation only, so late copies are cut at its end: 1000
        // samples and a length of 8000 give 5000, and a tap at 4500 adds just 500 samples.
        const std::size_t n = std::min(samples.size(), out.size() - std::min(out.size(), tap.delay));
        float* target = out.data() + tap.delay;
        for (std::size_t i = 0; i < n; ++i)
            target[i] += samples[i] * g;
    }
    samples = std::move(out);
}

} // namespace

WakeAugment::Conditions WakeAugment::draw(std::mt19937_64& random, bool clean)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Conditions c;
    c.peakDb = -32 + 28 * unit(random);
    c.floorDb = -75 + 20 * unit(random);
    c.noise = unit(random) < 0.5 ? Noise::white : Noise::pink;
    if (clean)
        return c;
    c.room = unit(random) < 0.35;
    c.reverberationSeconds = 0.15 + 0.55 * unit(random);
    c.noisy = unit(random) < 0.6;
    static constexpr double ratios[] = {25, 20, 15, 10, 5};
    c.signalToNoiseDb = ratios[std::uniform_int_distribution<int>(0, 4)(random)];
    static constexpr Noise kinds[] = {Noise::white, Noise::pink, Noise::brown};
    // Brown can only come from this draw; a clip that is not noisy keeps the white or pink chosen
    // above, which then colours its hiss.
    if (c.noisy)
        c.noise = kinds[std::uniform_int_distribution<int>(0, 2)(random)];
    return c;
}

std::vector<float> WakeAugment::noise(Noise kind, std::size_t count, std::mt19937_64& random)
{
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    std::vector<float> out(count);
    if (kind == Noise::white) {
        for (float& v : out)
            v = gauss(random);
        return out;
    }
    if (kind == Noise::brown) {
        double v = 0;
        for (float& o : out) {
            // The factor below 1 leaks the running sum, which would otherwise wander ever further
            // from zero.
            v = 0.995 * v + gauss(random);
            o = float(v);
        }
    } else { // pink, by Paul Kellet's economy filter
        double b0 = 0, b1 = 0, b2 = 0;
        for (float& o : out) {
            const double w = gauss(random);
            b0 = 0.99765 * b0 + w * 0.0990460;
            b1 = 0.96300 * b1 + w * 0.2965164;
            b2 = 0.57000 * b2 + w * 1.0526913;
            o = float(b0 + b1 + b2 + w * 0.1848);
        }
    }
    double power = 0;
    for (float v : out)
        power += double(v) * v;
    // Scales by the power measured in this very stretch, so unit power holds for short clips too
    // and not just on average.
    const float scale = float(1.0 / std::sqrt(std::max(power / std::max<std::size_t>(count, 1), 1e-12)));
    for (float& v : out)
        v *= scale;
    return out;
}

void WakeAugment::apply(std::vector<float>& samples, const Conditions& c, std::mt19937_64& random)
{
    if (samples.empty())
        return;
    if (c.room)
        reverberate(samples, c.reverberationSeconds, random);
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    // The peak is taken after the room, which changes it. At -20 dB the target is 3276.8, so a
    // peak of 16384 is scaled by 0.2.
    const float level = float(fullScale * std::pow(10.0, c.peakDb / 20) / std::max(peak, 1e-6f));
    for (float& v : samples)
        v *= level;
    // Measured before any noise is added, so that the ratio below refers to the speech alone.
    const double speech = c.noisy ? speechPower(samples) : 0.0;
    const std::vector<float> hiss = noise(c.noise == Noise::brown ? Noise::white : c.noise, samples.size(), random);
    const float hissLevel = float(fullScale * std::pow(10.0, c.floorDb / 20));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] += hiss[i] * hissLevel;
    if (c.noisy) {
        const std::vector<float> loud = noise(c.noise, samples.size(), random);
        // A speech power of 1000000 at 20 dB asks for a noise power of 10000, hence a factor of
        // 100 on unit-power noise.
        const float loudLevel = float(std::sqrt(speech / std::pow(10.0, c.signalToNoiseDb / 10)));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] += loud[i] * loudLevel;
    }
    for (float& v : samples)
        v = std::clamp(v, -32768.0f, 32767.0f);
}
