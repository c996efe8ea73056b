// SPDX-License-Identifier: Apache-2.0

// How well and how cheaply the wake phrase hears "hey" and the assistant's name.
//
//   ./dev bench wake [FOLDER [NAME [DETECTOR]]]
//
// Without a folder, the corpus that bench/wake/make-corpus speaks (several espeak-ng voices and speeds; positives,
// look-alikes and ordinary speech for the name "zorvik") is used, made next to the benchmark on its first run.
// Every 16 kHz WAV file of the folder goes through the real wake path: the voice object with its wake phrase
// enabled and the recogniser the application builds, fed in 1024-frame buffers as a microphone would (as fast as
// the decoder takes them). The phrase is heard by the name's classifier over the speech models when there is one
// (the build's default name's, or one learned into the user's cache), else by the pocketsphinx spotter; DETECTOR
// "spotter" asks for the spotter, a path for that classifier file. The output says which listened. Each file gets a
// fresh recognition, as after a name change. Files whose names start with "pos_" say the phrase and must wake; all
// others must not, except those that say something the wake rule itself takes for the phrase ("hey zorro" for "zorvik":
// Audio::matchesWake), which are not scored (what each file says comes from the folder's texts.tsv, when it has one).
// Printed per file: whether the phrase fired; then `cpu_per_audio_second <x>` (process CPU time over the audio fed,
// padding included), `false_wakes_per_hour <n>` (negative files that fired over the hours of negative audio fed; a file
// fires at most once, which the corpus's 30-second files of ordinary speech make a fair count) and last `wake_score
// <detected positives %> <false triggers %>`. Goals: at least 90 % detected, at most 5 % false, at most 2 false wakes
// an hour of ordinary speech, at most 0.03 CPU seconds per audio second.
//
// bench/wake/holdout scores the wider corpus of `make-corpus --wide` (a tuning and a validation half, several names,
// long ordinary speech) with this benchmark; its figures are noted there.
//
// Before the score, `wake_latency_ms <median> <max>`: the positives that say the phrase alone (the corpus's
// "pos_0_" files) are fed again at a microphone's pace, and the time from the phrase's last sound to the trigger
// is taken; it includes the wait for a full 1024-frame buffer, as with a real microphone.
#include "Support/Audio/FakeAudioInput.h"
#include "Support/Audio/FakePermissions.h"
#include "Support/Audio/SpokenAudio.h"
#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/recognition/linux/SphinxRecognizer.h"
#include "ZorvikAudio/wake/EmbeddingWakeRecognizer.h"
#include "ZorvikAudio/wake/linux/OpenCvSpeechEmbedder.h"
#include "ZorvikAudio/wake/linux/WakeModelFolder.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ManualClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The real recogniser, watched: the bench needs to know the wake phrase's current request and when a
// recognition has delivered its final result.
class WatchedRecognizer final : public Recognizer {
public:
    explicit WatchedRecognizer(std::shared_ptr<Recognizer> inner)
        : inner(std::move(inner))
    {
    }

    bool isAvailable() const override { return inner->isAvailable(); }
    bool supportsOnDeviceRecognition() const override { return inner->supportsOnDeviceRecognition(); }
    QString localeIdentifier() const override { return inner->localeIdentifier(); }
    std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<RecognitionRequest> request, ResultHandler handler) override
    {
        {
            std::lock_guard guard(lock);
            current = request;
        }
        return inner->recognitionTask(request,
            [this, handler](
                const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error) {
                if ((result && result->isFinal) || error)
                    ++finals;
                handler(result, error);
            });
    }

    std::shared_ptr<RecognitionRequest> request()
    {
        std::lock_guard guard(lock);
        return current;
    }
    std::atomic<int> finals {0};

private:
    std::shared_ptr<Recognizer> inner;
    std::mutex lock;
    std::shared_ptr<RecognitionRequest> current;
};

bool spinUntil(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(1); // waiting must not show up as the wake path's CPU time
    }
    return true;
}

std::vector<float> silence(double seconds)
{
    return std::vector<float>(std::size_t(seconds * 16000), 0.0f);
}

// The shipped corpus, spoken once into `folder`; false when it cannot be made.
bool makeCorpus(const QDir& folder)
{
    if (!folder.entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty())
        return true;
    std::fprintf(stderr, "wake: speaking the corpus into %s\n", qPrintable(folder.path()));
    if (QProcess::execute(QStringLiteral(ZORVIK_WAKE_CORPUS_SCRIPT), {folder.path()}) == 0)
        return true;
    QDir(folder).removeRecursively(); // a half-spoken corpus would skew the next run
    return false;
}

// What each file of the folder says, by file name without ".wav", from its texts.tsv; empty without one.
QHash<QString, QString> spokenTexts(const QDir& folder)
{
    QHash<QString, QString> texts;
    QFile file(folder.filePath(QStringLiteral("texts.tsv")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return texts;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        const qsizetype tab = line.indexOf(u'\t');
        if (tab > 0)
            texts.insert(line.left(tab), line.mid(tab + 1));
    }
    return texts;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QDir folder(args.value(1, QCoreApplication::applicationDirPath() + QStringLiteral("/wake-corpus")));
    if (args.size() < 2 && !makeCorpus(folder)) {
        std::fprintf(stderr, "wake: the corpus could not be made\n");
        return 1;
    }
    const QString name = args.value(2, QStringLiteral("zorvik"));
    const QStringList files = folder.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::fprintf(stderr, "wake: no WAV files in %s\n", qPrintable(folder.path()));
        return 2;
    }
    const auto model = SphinxModel::forLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    if (!model || !model->isInstalled()) {
        std::fprintf(stderr, "wake: the pocketsphinx en-US model is not installed\n");
        return 1;
    }

    Log::Capture quiet; // the wake phrase logs every transcript; the bench prints its own lines
    ManualClock clock;
    auto input = std::make_unique<FakeAudioInput>(clock);
    FakeAudioInput* microphone = input.get();
    microphone->setFormat({16000, 1});
    std::shared_ptr<Recognizer> spotter = std::make_shared<SphinxRecognizer>(*model);
    const QString detector = args.value(3);
    if (detector != QStringLiteral("spotter")) {
        const WakeModelFolder models = WakeModelFolder::locate();
        const auto chosen = WakeClassifier::load(detector.isEmpty() ? models.defaultClassifier() : detector);
        if (!detector.isEmpty() && !chosen) {
            std::fprintf(stderr, "wake: no classifier can be read from %s\n", qPrintable(detector));
            return 2;
        }
        // As the application finds them, but nothing is learned here.
        auto classifiers = std::make_shared<WakeClassifiers>(WakeClassifiers::Setup {models.identity(),
            models.missingReason, chosen, detector.isEmpty() ? WakeClassifiers::defaultCacheFolder() : QString(), {}});
        spotter = std::make_shared<EmbeddingWakeRecognizer>(
            spotter, std::move(classifiers), std::make_unique<OpenCvSpeechEmbedder>(models));
    }
    auto recognizer = std::make_shared<WatchedRecognizer>(spotter);
    Audio::Backends backends;
    backends.input = std::move(input);
    backends.recognizer = recognizer;
    backends.permissions = std::make_shared<FakePermissions>();
    backends.vocabulary = std::make_shared<AppVocabulary>(QStringList());
    auto audio = Audio::create(std::move(backends), clock);
    std::atomic<int> triggers {0};
    QElapsedTimer wall;
    wall.start();
    std::atomic<qint64> triggeredAt {0}; // on `wall`, in nanoseconds
    audio->onTrigger([&] {
        triggeredAt = wall.nsecsElapsed();
        ++triggers;
    });
    audio->setWakeName(name);
    audio->enableWakeWord();

    // One recognition over the given audio: fresh, fed, ended; true when the phrase fired.
    auto listen = [&](std::vector<float> samples) {
        const int before = triggers;
        const int finalsBefore = recognizer->finals;
        audio->setWakeName(name); // a fresh recognition
        std::shared_ptr<RecognitionRequest> request;
        spinUntil([&] { return (request = recognizer->request()) && !request->isEnded() && microphone->hasTap(); });
        for (const AudioBuffer& buffer : SpokenAudio::buffers({{16000, 1}, std::move(samples)}))
            microphone->deliver(buffer);
        request->endAudio();
        spinUntil([&] { return recognizer->finals > finalsBefore || triggers > before; });
        return triggers > before;
    };

    listen(silence(1.0)); // builds and warms the decoders outside the measurement
    // Which detector listens, as the recogniser logs it.
    if (detector == QStringLiteral("spotter"))
        std::printf("detector: the pocketsphinx spotter, as asked\n");
    for (const QString& line : quiet.linesStartingWith(QStringLiteral("[ZorvikAudio][wake] "))) {
        if (line.contains(QStringLiteral(" with the classifier ")) || line.contains(QStringLiteral(" spotter: ")))
            std::printf("detector: %s\n", qPrintable(line.mid(20)));
    }

    const QHash<QString, QString> texts = spokenTexts(folder);
    int positives = 0;
    int detected = 0;
    int negatives = 0;
    int falseTriggers = 0;
    int ruleWakes = 0;
    double audioSeconds = 0;
    double negativeSeconds = 0;
    const double cpuStart = processCpuSeconds();
    for (const QString& file : files) {
        const auto wav = SpokenAudio::readFile(folder.filePath(file));
        if (!wav || wav->format.sampleRate != 16000 || wav->format.channelCount != 1) {
            std::printf("%s skipped (not a 16 kHz mono 16-bit WAV)\n", qPrintable(file));
            continue;
        }
        std::vector<float> samples = silence(0.3);
        samples.insert(samples.end(), wav->samples.begin(), wav->samples.end());
        const std::vector<float> tail = silence(1.0);
        samples.insert(samples.end(), tail.begin(), tail.end());
        const double seconds = double(samples.size()) / 16000;
        audioSeconds += seconds;

        quiet.clear();
        const bool fired = listen(std::move(samples));
        const QStringList candidates = quiet.linesStartingWith(QStringLiteral("[ZorvikAudio][wake] candidate"));
        const bool positive = file.startsWith(QStringLiteral("pos_"));
        const QString said = texts.value(file.chopped(4));
        if (!positive && !said.isEmpty() && Audio::matchesWake(said, name)) {
            ++ruleWakes;
            std::printf("%s %s   (says \"%s\", a wake by the rule: not scored)\n", qPrintable(file),
                fired ? "fired" : "-", qPrintable(said));
            continue;
        }
        if (!positive)
            negativeSeconds += seconds;
        positives += positive;
        negatives += !positive;
        detected += positive && fired;
        falseTriggers += !positive && fired;
        std::printf("%s %s%s\n", qPrintable(file), fired ? "fired" : "-", fired != positive ? "   <- wrong" : "");
        for (const QString& line : candidates) // what the confirmation made of each spotted moment
            std::printf("    %s\n", qPrintable(line.mid(line.indexOf(QStringLiteral("candidate")))));
        std::fflush(stdout);
    }
    const double cpu = processCpuSeconds() - cpuStart;

    // Latency at a microphone's pace: milliseconds from the phrase's last sound to the trigger.
    std::vector<double> latencies;
    for (const QString& file : files) {
        if (!file.startsWith(QStringLiteral("pos_0_")))
            continue;
        const auto wav = SpokenAudio::readFile(folder.filePath(file));
        if (!wav || wav->format.sampleRate != 16000 || wav->format.channelCount != 1)
            continue;
        std::vector<float> samples = silence(0.3);
        samples.insert(samples.end(), wav->samples.begin(), wav->samples.end());
        const auto loud = std::find_if(samples.rbegin(), samples.rend(), [](float s) { return std::fabs(s) > 0.01f; });
        if (loud == samples.rend())
            continue;
        const auto lastSound = std::size_t(samples.rend() - loud);
        const std::vector<float> tail = silence(2.0);
        samples.insert(samples.end(), tail.begin(), tail.end());

        const int before = triggers;
        audio->setWakeName(name);
        std::shared_ptr<RecognitionRequest> request;
        spinUntil([&] { return (request = recognizer->request()) && !request->isEnded() && microphone->hasTap(); });
        const qint64 start = wall.nsecsElapsed();
        std::size_t delivered = 0;
        for (const AudioBuffer& buffer : SpokenAudio::buffers({{16000, 1}, std::move(samples)})) {
            delivered += buffer.frameLength();
            // A microphone hands a buffer over once its last frame has been heard.
            const auto due = start + qint64(double(delivered) / 16000 * 1e9);
            spinUntil([&] { return wall.nsecsElapsed() >= due || triggers > before; });
            if (triggers > before)
                break;
            microphone->deliver(buffer);
        }
        request->endAudio();
        spinUntil([&] { return triggers > before; }, 3000);
        if (triggers > before)
            latencies.push_back(double(triggeredAt - start) / 1e6 - double(lastSound) / 16.0);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty())
        std::printf("wake_latency_ms %.0f %.0f   (median, max over %zu phrase-only positives)\n",
            latencies[latencies.size() / 2], latencies.back(), latencies.size());

    std::printf(
        "files %lld, positives %d, audio %.1f s, cpu %.2f s\n", qlonglong(files.size()), positives, audioSeconds, cpu);
    std::printf("cpu_per_audio_second %.4f\n", audioSeconds > 0 ? cpu / audioSeconds : 0.0);
    if (ruleWakes > 0)
        std::printf("rule_wakes_not_scored %d\n", ruleWakes);
    std::printf("scored %d %d %d %d   (positives, detected, negatives, fired)\n", positives, detected, negatives,
        falseTriggers);
    std::printf("false_wakes_per_hour %.1f   (%d over %.2f h of negative audio)\n",
        negativeSeconds > 0 ? falseTriggers / (negativeSeconds / 3600) : 0.0, falseTriggers, negativeSeconds / 3600);
    std::printf("wake_score %.1f %.1f\n", positives ? 100.0 * detected / positives : 0.0,
        negatives ? 100.0 * falseTriggers / negatives : 0.0);
    return 0;
}
