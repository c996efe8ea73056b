// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/WakeClips.h"

#include "ZorvikAudio/wake/WakeAugment.h"
#include "ZorvikAudio/wake/WakeFrontEnd.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Renders jobs to audio, embeds the audio and labels its steps, for many jobs at once. makeAll
// hands out job indexes through a shared counter; for each one, make calls render, embeds the
// clip, then calls labels with the sample at which the text ended. The random choices in render
// come from one generator seeded by the job and are drawn in a fixed order, so adding, removing or
// moving a draw changes the clips that existing seeds yield. The threads share the synthesizer,
// while each has an embedder of its own.
constexpr double rate = WakeFrontEnd::sampleRate;

void appendQuiet(std::vector<float>& samples, double seconds)
{
    samples.insert(samples.end(), std::size_t(std::max(seconds, 0.0) * rate), 0.0f);
}

} // namespace

WakeClips::WakeClips(const WakeRecipe& recipe, SpeechSynthesizer& synthesizer, QStringList leadIns)
    : recipe(recipe)
    , synthesizer(synthesizer)
    , leadIns(std::move(leadIns))
{
}

quint64 WakeClips::seed(quint64 base, Stream stream, quint64 index)
{
    // splitmix64 over the three: nearby inputs give unrelated seeds.
    quint64 x = base * 0x9e3779b97f4a7c15ULL + quint64(stream) * 0xbf58476d1ce4e5b9ULL + index;
    // Each operation here can be undone modulo 2^64 (xor-shifts, additions, products with odd
    // constants), so two different indexes of the same base and stream never get the same seed.
    for (int round = 0; round < 2; ++round) {
        x += 0x9e3779b97f4a7c15ULL;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        x ^= x >> 31;
    }
    return x;
}

std::vector<float> WakeClips::atSpeed(const std::vector<float>& samples, double factor)
{
    // An empty input must leave here: samples.size() - 1 below would wrap around.
    if (samples.empty() || factor <= 0)
        return samples;
    // 16000 samples at factor 1.25 become 12800. Output 1 then reads position 1.25: three quarters
    // of sample 1 and one quarter of sample 2.
    const auto count = std::size_t(double(samples.size()) / factor);
    std::vector<float> out(count);
    const std::size_t last = samples.size() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        const double at = double(i) * factor;
        // When slowing down, the last positions lie past the final sample: 4 samples at factor 0.5
        // give 8, and output 7 reads position 3.5. Both neighbours are then the last sample, which
        // is simply held.
        const auto left = std::min(std::size_t(at), last);
        const std::size_t right = std::min(left + 1, last);
        const double t = at - double(left);
        out[i] = float(samples[left] * (1 - t) + samples[right] * t);
    }
    return out;
}

std::optional<WakeClips::Clip> WakeClips::render(const Job& job) const
{
    std::mt19937_64 random(job.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto between = [&](double low, double high) { return low + (high - low) * unit(random); };

    const SpeechSynthesizer::Voice voice = synthesizer.draw(random);
    std::optional<std::vector<float>> spoken = synthesizer.speak(job.text, voice);
    if (!spoken || spoken->empty())
        return std::nullopt;
    // The speed changes before anything is joined on, so the quiet keeps its drawn length, the
    // lead-in its own speed, and textEnd counts the samples as they finally stand.
    if (unit(random) < recipe.speedShare)
        spoken = atSpeed(*spoken, between(recipe.slowestSpeed, recipe.fastestSpeed));

    Clip clip;
    double after = recipe.bankQuietAfter;
    if (job.kind == Kind::speech) {
        appendQuiet(clip.samples, recipe.bankQuietBefore);
    } else {
        // The draw comes before the isEmpty test, so it is used up either way. The test also keeps
        // the index distribution below from getting an upper bound of -1.
        if (unit(random) < recipe.quietLeadInShare || leadIns.isEmpty()) {
            appendQuiet(clip.samples, between(recipe.quietLeadInShortest, recipe.quietLeadInLongest));
        } else {
            const QString& sentence = leadIns[std::uniform_int_distribution<qsizetype>(0, leadIns.size() - 1)(random)];
            appendQuiet(clip.samples, recipe.quietBeforeSentence);
            // The lead-in uses the phrase's voice. If it can't be spoken, quiet takes its place
            // and the clip is still made.
            if (const auto said = synthesizer.speak(sentence, voice))
                clip.samples.insert(clip.samples.end(), said->begin(), said->end());
            else
                appendQuiet(clip.samples, recipe.quietBeforeSentence);
            appendQuiet(clip.samples, between(recipe.gapShortest, recipe.gapLongest));
        }
        after = between(recipe.quietAfterShortest, recipe.quietAfterLongest);
    }
    clip.samples.insert(clip.samples.end(), spoken->begin(), spoken->end());
    // Taken after the lead-in and before the closing quiet, because labels measures each step
    // against this position.
    clip.textEnd = clip.samples.size();
    appendQuiet(clip.samples, after);

    const WakeAugment::Conditions conditions = WakeAugment::draw(random, unit(random) < recipe.cleanShare);
    WakeAugment::apply(clip.samples, conditions, random);
    return clip;
}

std::vector<qint8> WakeClips::labels(Kind kind, int steps, std::size_t textEnd, const WakeRecipe& recipe)
{
    std::vector<qint8> out(std::size_t(std::max(steps, 0)), WakeExamples::other);
    if (kind != Kind::phrase)
        return out;
    constexpr qint64 step = WakeFrontEnd::stepSamples;
    for (int s = 0; s < steps; ++s) {
        // Signed, since steps before the text's end give negative distances. With textEnd 12800,
        // step 9 ends exactly there (0) and step 11 ends 2560 samples later, so it is labelled
        // phrase only if phraseStepsAfter is at least 2. Steps past that range are unsure up to
        // the clip's end, as the second test has no upper bound.
        const qint64 fromEnd = (s + 1) * step - qint64(textEnd);
        if (fromEnd >= -recipe.phraseStepsBefore * step && fromEnd <= recipe.phraseStepsAfter * step)
            out[std::size_t(s)] = WakeExamples::phrase;
        else if (fromEnd >= -recipe.otherStepsBefore * step)
            out[std::size_t(s)] = WakeExamples::unsure;
    }
    return out;
}

std::optional<WakeExamples::Sequence> WakeClips::make(const Job& job, SpeechEmbedder& embedder, bool* failed) const
{
    *failed = false;
    const std::optional<Clip> clip = render(job);
    if (!clip)
        return std::nullopt;
    const auto embeddings = WakeFrontEnd::embedClip(embedder, clip->samples.data(), clip->samples.size());
    if (!embeddings) {
        *failed = true;
        return std::nullopt;
    }
    WakeExamples::Sequence sequence;
    sequence.embeddings.resize(embeddings->size() * WakeFrontEnd::embeddingSize);
    for (std::size_t s = 0; s < embeddings->size(); ++s)
        std::copy((*embeddings)[s].begin(), (*embeddings)[s].end(),
            sequence.embeddings.begin() + std::ptrdiff_t(s * WakeFrontEnd::embeddingSize));
    // Counted from the embeddings, not the samples: embedClip leaves out a trailing partial step,
    // and each embedding needs exactly one label.
    sequence.labels = labels(job.kind, int(embeddings->size()), clip->textEnd, recipe);
    sequence.weight = job.kind == Kind::lookalike ? recipe.lookalikeWeight : 1.0f;
    return sequence;
}

WakeClips::Made WakeClips::makeAll(const std::vector<Job>& jobs, const EmbedderFactory& embedders,
    const Progress& progress, const std::atomic<bool>* cancelled) const
{
    // One slot per job: a thread writes only the slots whose indexes it claimed, so these writes
    // need no lock and the order doesn't depend on timing.
    std::vector<std::optional<WakeExamples::Sequence>> made(jobs.size());
    std::atomic<std::size_t> next {0};
    std::atomic<bool> stop {false};
    std::mutex lock; // guards what follows and serialises the progress calls
    std::size_t done = 0;
    int unspoken = 0;
    QString failure;

    const auto fail = [&](const QString& why) {
        std::lock_guard guard(lock);
        // Only the first reason is kept; the other threads see stop before they begin another job.
        if (failure.isEmpty())
            failure = why;
        stop = true;
    };
    const auto work = [&] {
        const std::unique_ptr<SpeechEmbedder> embedder = embedders();
        if (!embedder || !embedder->isAvailable()) {
            fail(embedder ? embedder->unavailableReason() : QStringLiteral("the speech models are missing"));
            return;
        }
        for (std::size_t i = next++; i < jobs.size() && !stop; i = next++) {
            if (cancelled && cancelled->load()) {
                fail(QStringLiteral("cancelled"));
                return;
            }
            bool failed = false;
            made[i] = make(jobs[i], *embedder, &failed);
            if (failed) {
                fail(QStringLiteral("the speech models failed on a clip"));
                return;
            }
            std::lock_guard guard(lock);
            // Counting and reporting under the same lock keeps the fraction rising: 0.25, 0.5,
            // 0.75, 1 for four jobs.
            unspoken += made[i] ? 0 : 1;
            ++done;
            if (progress)
                progress(double(done) / double(jobs.size()));
        }
    };
    // No more threads than jobs, and at least one: 8 clipThreads with 3 jobs give 3, and no jobs
    // give 1. The calling thread is one of them, so the helpers start at 1.
    const int threads = std::clamp(recipe.clipThreads, 1, std::max(int(jobs.size()), 1));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    // The helpers use this method's locals by reference, so they must end before it returns; after
    // the joins, the results can be read without the lock.
    for (auto& helper : helpers)
        helper.join();

    Made out;
    out.unspoken = unspoken;
    out.failure = failure;
    if (!failure.isEmpty())
        return out;
    for (auto& sequence : made) {
        if (sequence)
            out.sequences.push_back(std::move(*sequence));
    }
    return out;
}
