// SPDX-License-Identifier: Apache-2.0

// CPU cost and end-of-speech latency of the pocketsphinx recogniser on generated speech.
//
// Sentences spoken by espeak-ng in three voices are converted to 48 kHz (a common microphone rate, so that the
// recogniser's own resampling is counted) and fed in 1024-frame buffers. CPU time: the whole process, while every
// sentence is fed as fast as the decoder takes it. Latency: from `endAudio` to the final result, with the audio
// fed at the pace of a microphone. Baseline in the same run: a bare pocketsphinx decoder with the same settings fed
// 16 kHz samples directly, taking turns with the back end utterance by utterance, so that the back end's own share
// shows apart from the machine's load (`backend_over_bare_decoder`, goal: at most 1.10). The bare decoder runs on a
// queue thread of its own, as the back end's decoder does. Run on the main thread instead, it let the ratio swing
// from 0.90 to 1.29 on an idle machine, while pinned to a single core it held at 1.02-1.04: the swing came from
// where the two threads ran, not from the back end's work. The last line is
// `cpu_per_audio_second <x>` (goal: at most 0.10). CPU figures are per round, averaged over the rounds.
//
//   recognizer [rounds]     (default 3)
#include "Support/Audio/SpokenAudio.h"
#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/recognition/linux/SphinxDecoders.h"
#include "ZorvikAudio/recognition/linux/SphinxRecognizer.h"
#include "ZorvikKit/SerialQueue.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

const QStringList sentences {"open the browser", "what time is it", "what is the weather like today",
    "set a timer for five minutes", "send a message to anna", "turn up the volume", "read me my new email",
    "remind me to call the office tomorrow morning"};
const QStringList voices {"en-us", "en-us+m3", "en-us+f2"};

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Final {
    std::mutex lock;
    std::condition_variable done;
    std::optional<QString> text;

    Recognizer::ResultHandler handler()
    {
        return [this](const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error) {
            if ((result && result->isFinal) || error) {
                std::lock_guard guard(lock);
                text = result ? result->formattedText : QString();
                done.notify_all();
            }
        };
    }
    QString wait()
    {
        std::unique_lock guard(lock);
        done.wait(guard, [this] { return text.has_value(); });
        return *text;
    }
};

std::vector<AudioBuffer> asMicrophone(const SpokenAudio::Wav& wav)
{
    Resampler resampler(wav.format.sampleRate, 48000);
    std::vector<float> converted;
    resampler.process(wav.samples.data(), wav.samples.size(), converted);
    resampler.finish(converted);
    return SpokenAudio::buffers({{48000, 1}, std::move(converted)});
}

QString recognise(SphinxRecognizer& recognizer, const std::vector<AudioBuffer>& buffers, bool paced, double* latency)
{
    auto request = std::make_shared<RecognitionRequest>(RecognitionOptions {});
    Final final;
    auto task = recognizer.recognitionTask(request, final.handler());
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (paced) {
            const qint64 due = qint64(double(i) * 1024 / 48000 * 1e9);
            if (const qint64 wait = due - clock.nsecsElapsed(); wait > 0)
                QThread::usleep(unsigned(wait / 1000));
        }
        request->append(buffers[i]);
    }
    QElapsedTimer end;
    end.start();
    request->endAudio();
    const QString text = final.wait();
    if (latency)
        *latency = double(end.nsecsElapsed()) * 1e-9;
    return text;
}

// CPU seconds of a bare decoder over one utterance, already at 16 kHz.
double bareDecoderCpu(ps_decoder_s* decoder, const std::vector<qint16>& samples)
{
    const double start = processCpuSeconds();
    ps_start_utt(decoder);
    for (std::size_t at = 0; at < samples.size(); at += 1024)
        ps_process_raw(decoder, samples.data() + at, std::min<std::size_t>(1024, samples.size() - at), FALSE, FALSE);
    ps_end_utt(decoder);
    ps_get_hyp(decoder, nullptr);
    return processCpuSeconds() - start;
}

std::vector<qint16> asDecoderInput(const SpokenAudio::Wav& wav)
{
    Resampler resampler(wav.format.sampleRate, 16000);
    std::vector<float> converted;
    resampler.process(wav.samples.data(), wav.samples.size(), converted);
    resampler.finish(converted);
    std::vector<qint16> samples(converted.size());
    for (std::size_t i = 0; i < converted.size(); ++i)
        samples[i] = qint16(std::lround(std::clamp(converted[i], -1.0f, 1.0f) * 32767.0f));
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    std::vector<std::vector<AudioBuffer>> utterances;
    std::vector<std::vector<qint16>> decoderInput;
    double audioSeconds = 0;
    for (const QString& voice : voices)
        for (const QString& sentence : sentences) {
            const QString path = dir.filePath(QStringLiteral("%1.wav").arg(utterances.size()));
            if (!SpokenAudio::speak(sentence, path, 0.3, voice)) {
                std::fprintf(stderr, "espeak-ng could not speak the sentences\n");
                return 1;
            }
            const auto wav = SpokenAudio::readFile(path);
            audioSeconds += wav->seconds();
            utterances.push_back(asMicrophone(*wav));
            decoderInput.push_back(asDecoderInput(*wav));
        }

    const auto model = SphinxModel::forLocale(QLocale::c());
    if (!model || !model->isInstalled()) {
        std::fprintf(stderr, "the pocketsphinx model is not installed\n");
        return 1;
    }
    SphinxRecognizer recognizer(model);
    recognise(recognizer, utterances.front(), false, nullptr); // the decoder is built outside the measurement
    SphinxDecoders bare(*model, QStringLiteral("espeak-ng"));
    ps_decoder_s* bareDecoder = bare.acquire();
    SerialQueue bareQueue(QStringLiteral("bench.bare-decoder"));
    auto bareCpu = [&](const std::vector<qint16>& samples) {
        double seconds = 0;
        bareQueue.sync([&] { seconds = bareDecoderCpu(bareDecoder, samples); });
        return seconds;
    };
    bareCpu(decoderInput.front());

    // The back end and the bare decoder take turns, utterance by utterance, so that a change in the machine's
    // load weighs on both alike; each round gives one ratio, and the median of the rounds is reported.
    double cpuSeconds = 0;
    double bareSeconds = 0;
    double wallSeconds = 0;
    int exact = 0;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        double backendRound = 0;
        double bareRound = 0;
        for (std::size_t i = 0; i < utterances.size(); ++i) {
            const double cpuStart = processCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            const QString text = recognise(recognizer, utterances[i], false, nullptr);
            backendRound += processCpuSeconds() - cpuStart;
            wallSeconds += double(wall.nsecsElapsed()) * 1e-9;
            if (round == 0 && text == sentences[int(i) % sentences.size()])
                ++exact;
            bareRound += bareCpu(decoderInput[i]);
        }
        cpuSeconds += backendRound;
        bareSeconds += bareRound;
        ratios.push_back(backendRound / bareRound);
    }
    bare.release(bareDecoder);
    cpuSeconds /= rounds;
    bareSeconds /= rounds;
    wallSeconds /= rounds;
    std::sort(ratios.begin(), ratios.end());

    std::vector<double> latencies;
    for (std::size_t i = 0; i < utterances.size(); i += voices.size()) {
        double latency = 0;
        recognise(recognizer, utterances[i], true, &latency);
        latencies.push_back(latency);
    }
    std::sort(latencies.begin(), latencies.end());

    std::printf("utterances %zu\n", utterances.size());
    std::printf("audio_seconds %.2f\n", audioSeconds);
    std::printf("cpu_seconds %.3f\n", cpuSeconds);
    std::printf("realtime_factor %.3f\n", wallSeconds / audioSeconds);
    std::printf("exact_sentences %d/%zu\n", exact, utterances.size());
    std::printf("final_latency_median_ms %.1f\n", latencies[latencies.size() / 2] * 1000);
    std::printf("final_latency_max_ms %.1f\n", latencies.back() * 1000);
    std::printf("bare_decoder_cpu_per_audio_second %.4f\n", bareSeconds / audioSeconds);
    std::printf("backend_over_bare_decoder %.3f (median of %d rounds; from %.3f to %.3f)\n", ratios[ratios.size() / 2],
        rounds, ratios.front(), ratios.back());
    std::printf("cpu_per_audio_second %.4f\n", cpuSeconds / audioSeconds);
    return 0;
}
