// SPDX-License-Identifier: Apache-2.0

// Cost and fidelity of the realtime session's audio work, per second of audio.
//
// Microphone: ten seconds of a voice-like sweep at 48 kHz in 1024-frame buffers go to the service's 24 kHz the
// way the session does it (one resampler for the whole stream) and, as the baseline in the same run, with a new
// converter per buffer. Fidelity is the signal-to-error ratio against the whole stream converted in one piece;
// cost is CPU time per second of audio, for the conversion alone and for the whole pump (conversion, 16-bit
// samples, base64 and the JSON event). Playback: the service's 24 kHz audio in 2400-byte batches to 48 kHz.
// Echo cancellation: one 10 ms frame at a time with a speaker reference. The last line is
// `mic_pump_cpu_per_audio_second <x>` (goal: well under 0.01, so a microphone never waits on it).
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/realtime/EchoCanceller.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr double micRate = 48000;
constexpr double serviceRate = 24000;
constexpr double seconds = 10;
constexpr std::size_t bufferFrames = 1024;
constexpr int rounds = 20;

double cpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::vector<float> voiceLike(double rate)
{
    std::vector<float> samples(std::size_t(seconds * rate));
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        phase += 2 * M_PI * (150 + 150 * std::sin(2 * M_PI * 0.5 * t)) / rate;
        double value = 0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic)
            value += std::sin(harmonic * phase) / harmonic;
        samples[i] = float(0.2 * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * t)) * value);
    }
    return samples;
}

std::vector<std::shared_ptr<const AudioBuffer>> asBuffers(const std::vector<float>& samples)
{
    std::vector<std::shared_ptr<const AudioBuffer>> buffers;
    for (std::size_t at = 0; at + bufferFrames <= samples.size(); at += bufferFrames)
        buffers.push_back(std::make_shared<const AudioBuffer>(AudioFormat {micRate, 1},
            std::vector<float>(
                samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(at + bufferFrames))));
    return buffers;
}

// Signal-to-error ratio in dB of `test` against `reference`, over their common length (ends trimmed).
double snr(const std::vector<float>& reference, const std::vector<float>& test)
{
    const std::size_t n = std::min(reference.size(), test.size());
    double signal = 0;
    double error = 0;
    for (std::size_t i = 2400; i + 2400 < n; ++i) {
        signal += double(reference[i]) * reference[i];
        error += (double(reference[i]) - test[i]) * (double(reference[i]) - test[i]);
    }
    return error > 0 ? 10 * std::log10(signal / error) : 999;
}

std::vector<float> fromInt16(const std::vector<qint16>& samples)
{
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = float(samples[i]) / 32767.0f;
    return out;
}

} // namespace

int main()
{
    const std::vector<float> source = voiceLike(micRate);
    const auto buffers = asBuffers(source);
    const double audioSeconds = double(buffers.size() * bufferFrames) / micRate;

    std::vector<float> whole;
    {
        Resampler once(micRate, serviceRate);
        std::vector<float> all;
        for (const auto& buffer : buffers)
            all.insert(all.end(), buffer->samples().begin(), buffer->samples().end());
        once.process(all.data(), all.size(), whole);
        once.finish(whole);
    }

    // The session's way: one resampler for the stream.
    std::vector<float> streamed;
    double started = cpuSeconds();
    for (int round = 0; round < rounds; ++round) {
        Resampler resampler(micRate, serviceRate);
        streamed.clear();
        for (const auto& buffer : buffers) {
            const std::vector<float> mono = buffer->mixedToMono();
            resampler.process(mono.data(), mono.size(), streamed);
        }
    }
    const double streamedCost = (cpuSeconds() - started) / rounds / audioSeconds;

    // The baseline: a new converter for every buffer.
    std::vector<float> perBuffer;
    started = cpuSeconds();
    for (int round = 0; round < rounds; ++round) {
        perBuffer.clear();
        for (const auto& buffer : buffers) {
            const std::vector<float> part
                = fromInt16(Audio::downsampleToMonoInt16({buffer}, {micRate, 1}, serviceRate));
            perBuffer.insert(perBuffer.end(), part.begin(), part.end());
        }
    }
    const double perBufferCost = (cpuSeconds() - started) / rounds / audioSeconds;

    std::printf("mic_samples_out %zu (whole stream %zu)\n", streamed.size(), whole.size());
    std::printf("mic_snr_db_stream %.1f\n", snr(whole, streamed));
    std::printf("mic_snr_db_converter_per_buffer %.1f\n", snr(whole, perBuffer));
    std::printf("mic_conversion_cpu_per_audio_second %.5f (converter per buffer %.5f, ratio %.2f)\n", streamedCost,
        perBufferCost, streamedCost / perBufferCost);

    // The whole pump: conversion, 16-bit samples, base64, the JSON event.
    qsizetype wire = 0;
    started = cpuSeconds();
    for (int round = 0; round < rounds; ++round) {
        Resampler resampler(micRate, serviceRate);
        std::vector<float> converted;
        for (const auto& buffer : buffers) {
            const std::vector<float> mono = buffer->mixedToMono();
            converted.clear();
            resampler.process(mono.data(), mono.size(), converted);
            QByteArray bytes(qsizetype(converted.size() * 2), Qt::Uninitialized);
            auto* out = reinterpret_cast<qint16*>(bytes.data());
            for (std::size_t i = 0; i < converted.size(); ++i)
                out[i] = qint16(std::lround(std::clamp(converted[i], -1.0f, 1.0f) * 32767.0f));
            const QJsonObject event {{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
                {QStringLiteral("audio"), QString::fromLatin1(bytes.toBase64())}};
            wire += QJsonDocument(event).toJson(QJsonDocument::Compact).size();
        }
    }
    const double pumpCost = (cpuSeconds() - started) / rounds / audioSeconds;
    std::printf("mic_wire_bytes_per_audio_second %.0f\n", double(wire) / rounds / audioSeconds);

    // Playback: 2400-byte batches of service audio to 48 kHz.
    const std::vector<float> answer = voiceLike(serviceRate);
    started = cpuSeconds();
    std::size_t played = 0;
    for (int round = 0; round < rounds; ++round) {
        Resampler converter(serviceRate, 48000);
        std::vector<float> out;
        for (std::size_t at = 0; at + 1200 <= answer.size(); at += 1200) {
            out.clear();
            converter.process(answer.data() + at, 1200, out);
            played += out.size();
        }
    }
    const double playbackCost = (cpuSeconds() - started) / rounds / seconds;
    std::printf("playback_cpu_per_audio_second %.5f (%zu samples per round)\n", playbackCost, played / rounds);

    // Echo cancellation at the service's rate with a 48 kHz speaker reference.
    auto canceller = EchoCanceller::create(serviceRate, 48000);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, 0.1f);
    std::vector<float> speaker(480);
    std::vector<qint16> microphone(240);
    const int frames = int(seconds * 100);
    started = cpuSeconds();
    for (int f = 0; f < frames; ++f) {
        for (float& s : speaker)
            s = noise(random);
        canceller->playback(speaker.data(), speaker.size());
        for (qint16& s : microphone)
            s = qint16(noise(random) * 10000);
        canceller->capture(microphone);
    }
    std::printf("echo_cancellation_cpu_per_audio_second %.5f\n", (cpuSeconds() - started) / seconds);

    std::printf("mic_pump_cpu_per_audio_second %.5f\n", pumpCost);
    return 0;
}
