// SPDX-License-Identifier: Apache-2.0
// What the wake phrase's front end costs, and what its gate skips.
//
//   ./dev bench wake_frontend [FOLDER] [--minutes M]
//
// FOLDER holds 16 kHz mono WAV files, in subfolders too: the wide corpus of `bench/wake/make-corpus --wide`
// (<half>/<name>/{pos,alike,speech}_*.wav and <half>/long/*.wav) or the short one of bench/wake. Without one, the
// short corpus that bench/wake speaks is used (made next to the benchmarks on first use). Two scenes of at most
// M minutes each (default 5), both over the hiss of a quiet room (white noise at -60 dBFS):
//   - pauses: the clips one after another with 1 to 5 s of quiet between them, as speech nearby comes and goes;
//   - continuous: the long files back to back (the clips without pauses when there are none).
// Each is fed to a front end on the real models in 1024-sample buffers, as fast as it takes them, with the gate
// and without, on this thread alone: `cpu_per_audio_second` is the process's processor time over the audio's
// length, and `gated` the share of steps that reused an embedding.
//
// Then:
//   - `gate_check`: every positive clip ("pos_*"), after 3 s of the room, with the room's hiss over it all: how
//     many steps had a hop of the phrase in their window that was at least as loud as the clip's own noise, and
//     how many of them the gate skipped, which must be none;
//   - `embedding_ms_per_window`: processor time per window of a whole clip (as a name's training embeds its clips)
//     and of unrelated windows, 32 a call;
//   - `memory_added_mb`: the resident memory that loading the models and streaming added (and the peak).
// Goal for the whole wake path (front end and classifier): at most 0.03 processor seconds per audio second on one
// core, and at most 40 MB more memory.
#include "Support/Audio/SpokenAudio.h"
#include "ZorvikAudio/wake/WakeFrontEnd.h"
#include "ZorvikAudio/wake/linux/OpenCvSpeechEmbedder.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

constexpr int rate = WakeFrontEnd::sampleRate;
// The gate's 10 ms hops, and how many of them a step's window of 76 mel frames spans.
constexpr std::size_t hop = 160;
constexpr std::size_t hopsPerStep = WakeFrontEnd::stepSamples / hop;
constexpr std::size_t windowHops = 79;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
double statusMegabytes(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

struct Clip {
    QString path;
    std::vector<float> samples; // at the scale of 16-bit audio
};

std::vector<Clip> readClips(const QString& folder, const std::function<bool(const QString&)>& wanted)
{
    std::vector<Clip> clips;
    QStringList paths;
    QDirIterator files(folder, {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        paths.append(files.next());
    paths.sort();
    for (const QString& path : paths) {
        if (!wanted(path))
            continue;
        const auto wav = SpokenAudio::readFile(path);
        if (!wav || wav->format.sampleRate != rate || wav->format.channelCount != 1)
            continue;
        Clip clip {path, {}};
        clip.samples.reserve(wav->samples.size());
        for (float sample : wav->samples)
            clip.samples.push_back(sample * 32768);
        clips.push_back(std::move(clip));
    }
    return clips;
}

bool isLong(const QString& path)
{
    return path.contains(QStringLiteral("/long/"));
}

// The hiss of a quiet room, added to `audio`.
void addRoom(std::vector<float>& audio, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> hiss(0, float(32768 * std::pow(10.0, -60.0 / 20)));
    for (float& sample : audio)
        sample += hiss(random);
}

std::vector<float> withPauses(const std::vector<Clip>& clips, std::size_t limit)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<double> pause(1.0, 5.0);
    std::vector<float> audio;
    for (const Clip& clip : clips) {
        if (audio.size() >= limit)
            break;
        audio.insert(audio.end(), clip.samples.begin(), clip.samples.end());
        audio.resize(audio.size() + std::size_t(pause(random) * rate), 0.0f);
    }
    audio.resize(std::min(audio.size(), limit));
    addRoom(audio, 1);
    return audio;
}

std::vector<float> backToBack(const std::vector<Clip>& clips, std::size_t limit)
{
    std::vector<float> audio;
    for (const Clip& clip : clips) {
        if (audio.size() >= limit)
            break;
        audio.insert(audio.end(), clip.samples.begin(), clip.samples.end());
    }
    audio.resize(std::min(audio.size(), limit));
    addRoom(audio, 2);
    return audio;
}

struct Cost {
    double cpuPerSecond = 0;
    double gatedShare = 0;
};

std::optional<Cost> measure(SpeechEmbedder& embedder, const std::vector<float>& audio, bool gate)
{
    WakeFrontEnd front(embedder, {.gate = gate});
    const std::size_t buffer = 1024;
    const double start = processCpuSeconds();
    for (std::size_t at = 0; at < audio.size(); at += buffer)
        if (!front.feed(audio.data() + at, std::min(buffer, audio.size() - at)))
            return std::nullopt;
    const double cpu = processCpuSeconds() - start;
    return Cost {
        cpu / (double(audio.size()) / rate), front.steps() ? double(front.gatedSteps()) / double(front.steps()) : 0};
}

// The corpus bench/wake speaks, made once next to the benchmarks; false when it cannot be made.
bool makeShortCorpus(const QString& folder)
{
    if (!QDir(folder).entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty())
        return true;
    std::fprintf(stderr, "wake_frontend: speaking the corpus into %s\n", qPrintable(folder));
    if (QProcess::execute(QStringLiteral(ZORVIK_WAKE_CORPUS_SCRIPT), {folder}) == 0)
        return true;
    QDir(folder).removeRecursively();
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    double minutes = 5;
    if (const qsizetype at = args.indexOf(QStringLiteral("--minutes")); at >= 0 && at + 1 < args.size()) {
        minutes = args.at(at + 1).toDouble();
        args.remove(at, 2);
    }
    const QString folder = args.value(0, QCoreApplication::applicationDirPath() + QStringLiteral("/wake-corpus"));
    if (args.isEmpty() && !makeShortCorpus(folder)) {
        std::fprintf(stderr, "wake_frontend: the corpus could not be made\n");
        return 1;
    }

    const double rssBefore = statusMegabytes("VmRSS");
    OpenCvSpeechEmbedder embedder;
    if (!embedder.isAvailable()) {
        std::printf("the wake-phrase models are not available (%s)\n", qPrintable(embedder.unavailableReason()));
        return 1;
    }
    const double rssLoaded = statusMegabytes("VmRSS");
    if (!embedder.stepsCheaply())
        std::printf("the embedding model's parts are missing: every step runs the whole model\n");

    const std::vector<Clip> clips = readClips(folder, [](const QString& path) { return !isLong(path); });
    const std::vector<Clip> longFiles = readClips(folder, isLong);
    if (clips.empty()) {
        std::fprintf(stderr, "wake_frontend: no 16 kHz mono WAV clips in %s\n", qPrintable(folder));
        return 2;
    }
    std::printf("corpus %s: %zu clips, %zu long files\n", qPrintable(folder), clips.size(), longFiles.size());
    const double rssClips = statusMegabytes("VmRSS");

    // Warms OpenCV up and shows the memory that streaming itself adds.
    const std::vector<float> warmUp = backToBack(clips, 3 * rate);
    measure(embedder, warmUp, false);
    const double rssStreaming = statusMegabytes("VmRSS") - (rssClips - rssLoaded);

    const auto limit = std::size_t(minutes * 60 * rate);
    const std::vector<std::pair<const char*, std::vector<float>>> scenes {
        {"pauses", withPauses(clips, limit)},
        {"continuous", backToBack(longFiles.empty() ? clips : longFiles, limit)},
    };
    for (const auto& [name, audio] : scenes) {
        std::printf("scene %s: %.1f s of audio\n", name, double(audio.size()) / rate);
        for (const bool gate : {true, false}) {
            const auto cost = measure(embedder, audio, gate);
            if (!cost) {
                std::printf("the models failed\n");
                return 1;
            }
            std::printf("  gate %-3s cpu_per_audio_second %.4f   gated %.0f %% of steps\n", gate ? "on" : "off",
                cost->cpuPerSecond, 100 * cost->gatedShare);
            std::fflush(stdout);
        }
    }

    // The gate against quiet phrases in noise: no step whose window holds a 10 ms hop of the phrase as loud as
    // the clip's own noise (twice the power of its leading quarter second, which is noise or silence, with the
    // room's hiss) and above the gate's -56 dBFS may be skipped.
    int positives = 0;
    int hearing = 0;
    int skipped = 0;
    for (const Clip& clip : clips) {
        if (!QFileInfo(clip.path).fileName().startsWith(QStringLiteral("pos_")))
            continue;
        ++positives;
        const std::size_t lead = 3 * rate;
        std::vector<float> audio(lead, 0.0f);
        audio.insert(audio.end(), clip.samples.begin(), clip.samples.end());
        addRoom(audio, unsigned(positives));
        std::vector<double> hops(audio.size() / hop);
        for (std::size_t h = 0; h < hops.size(); ++h) {
            for (std::size_t i = h * hop; i < (h + 1) * hop; ++i)
                hops[h] += double(audio[i]) * audio[i];
            hops[h] /= hop;
        }
        std::vector<double> leading(hops.begin() + lead / hop, hops.begin() + lead / hop + 25);
        std::nth_element(leading.begin(), leading.begin() + 12, leading.end());
        const double noise = leading[12];
        std::vector<int> audibleBefore(hops.size() + 1, 0); // how many audible hops precede each hop
        for (std::size_t h = 0; h < hops.size(); ++h)
            audibleBefore[h + 1] = audibleBefore[h] + int(h >= lead / hop && hops[h] >= 2 * noise && hops[h] > 2500);
        WakeFrontEnd front(embedder);
        const bool fed = front.feed(audio.data(), audio.size(), [&] {
            const std::size_t last = std::size_t(front.steps()) * hopsPerStep;
            const std::size_t first = last > windowHops ? last - windowHops : 0;
            if (audibleBefore[last] > audibleBefore[first]) {
                ++hearing;
                skipped += front.lastStepGated();
            }
        });
        if (!fed) {
            std::printf("the models failed\n");
            return 1;
        }
    }
    std::printf(
        "gate_check positives %d, steps hearing the phrase %d, of them skipped %d\n", positives, hearing, skipped);

    // Training embeds whole clips, whose windows follow each other as a stream's do; windows that do not (a bank
    // of negatives drawn from everywhere) go many a call.
    const std::vector<float> training = backToBack(clips, std::size_t(std::min(minutes, 1.0) * 60 * rate));
    double cpu = processCpuSeconds();
    const auto embeddings = WakeFrontEnd::embedClip(embedder, training.data(), training.size(), {.gate = false});
    const double clipCpu = processCpuSeconds() - cpu;
    if (!embeddings || embeddings->empty())
        return 1;
    std::vector<float> windows(std::size_t(SpeechEmbedder::windowFrames) * SpeechEmbedder::melBins * 32);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> mel(-8, 10);
    for (float& value : windows)
        value = mel(random);
    std::vector<float> out(std::size_t(SpeechEmbedder::embeddingSize) * 32);
    cpu = processCpuSeconds();
    for (int round = 0; round < 20; ++round)
        if (!embedder.embed(windows.data(), 32, out.data()))
            return 1;
    const double batchCpu = processCpuSeconds() - cpu;
    std::printf("embedding_ms_per_window %.3f for a whole clip's (mel included), %.3f for unrelated ones 32 a call\n",
        1000 * clipCpu / double(embeddings->size()), 1000 * batchCpu / (20 * 32));

    std::printf("memory_added_mb %.1f (models loaded %.1f, streaming %.1f; peak rss %.1f)\n", rssStreaming - rssBefore,
        rssLoaded - rssBefore, rssStreaming - rssLoaded, statusMegabytes("VmHWM"));
    return 0;
}
