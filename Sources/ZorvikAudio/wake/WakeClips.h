// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/SpeechEmbedder.h"
#include "ZorvikAudio/wake/SpeechSynthesizer.h"
#include "ZorvikAudio/wake/WakeRecipe.h"
#include "ZorvikAudio/wake/WakeTrainer.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Turns texts into what a name's classifier learns from, one clip each: the text spoken in a voice drawn at
// random, sometimes played faster or slower, with quiet or an ordinary sentence before it and quiet after, heard
// as a microphone in some room might, then made into speech embeddings by the wake phrase's own front end, with a
// label per 80 ms step. Everything a clip draws comes from its job's seed, so a clip is the same whichever thread
// makes it.
class WakeClips {
public:
    enum class Kind {
        phrase, // "hey <name>": its steps just after the phrase's end must fire
        lookalike, // near the phrase, and must not fire: weighs more
        speech, // ordinary speech, for the negative bank
    };
    struct Job {
        Kind kind = Kind::phrase;
        QString text;
        quint64 seed = 0;
    };
    // A clip's samples (16 kHz, at the scale of 16-bit audio) and the sample at which its text ends.
    struct Clip {
        std::vector<float> samples;
        std::size_t textEnd = 0;
    };
    // Each clip-making thread's own speech models.
    using EmbedderFactory = std::function<std::unique_ptr<SpeechEmbedder>()>;
    // The fraction of the jobs done; called from the clip-making threads, one call at a time.
    using Progress = std::function<void(double)>;

    struct Made {
        std::vector<WakeExamples::Sequence> sequences; // in the jobs' order, the clips that could be spoken
        int unspoken = 0; // jobs whose text the synthesiser did not speak
        // Why nothing was made (the models failed, or it was cancelled); empty when it went through.
        QString failure;
    };

    // `leadIns` are the ordinary sentences said before some phrases.
    WakeClips(const WakeRecipe& recipe, SpeechSynthesizer& synthesizer, QStringList leadIns);

    // The job's clip before the front end; nothing when its text could not be spoken.
    std::optional<Clip> render(const Job& job) const;
    // The clip's embeddings and labels; nothing when its text could not be spoken or the models failed (then
    // `failed` is set).
    std::optional<WakeExamples::Sequence> make(const Job& job, SpeechEmbedder& embedder, bool* failed) const;
    // Every job, on `recipe.clipThreads` threads.
    Made makeAll(const std::vector<Job>& jobs, const EmbedderFactory& embedders, const Progress& progress = {},
        const std::atomic<bool>* cancelled = nullptr) const;

    // What a seed is drawn for: each job's own, and the order things are chosen in.
    enum class Stream : quint64 { phrase = 1, spelling, carrier, sound, lookalikeOrder, bankClip, bankOrder };
    // A seed of its own for the index-th draw of a stream, from one seed for the whole.
    static quint64 seed(quint64 base, Stream stream, quint64 index);

    // The labels of a clip's steps (step s ends at sample (s + 1) × 1280) for a text that ends at `textEnd`.
    static std::vector<qint8> labels(Kind kind, int steps, std::size_t textEnd, const WakeRecipe& recipe);
    // The samples played `factor` times as fast (linear interpolation).
    static std::vector<float> atSpeed(const std::vector<float>& samples, double factor);

private:
    const WakeRecipe recipe;
    SpeechSynthesizer& synthesizer;
    QStringList leadIns;
};
