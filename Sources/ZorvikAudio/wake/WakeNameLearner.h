// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/PronouncingDictionary.h"
#include "ZorvikAudio/wake/WakeClassifier.h"
#include "ZorvikAudio/wake/WakeClips.h"
#include "ZorvikAudio/wake/WakeNegativeBank.h"
#include "ZorvikAudio/wake/WakeRecipe.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// Turns a name into its classifier: synthesised clips of "hey <name>" and of what only looks or sounds like it,
// with the negative bank's ordinary speech, trained as the recipe says. Takes minutes of two processor threads;
// cancellable, with progress.
class WakeNameLearner {
public:
    struct Inputs {
        QString name; // lower case
        // The name's phones (pronouncing dictionary's set); without them there are no sound-alikes.
        QStringList phones;
        // Where look-alikes are chosen from; without one, only the name's own variants and carriers are used.
        const PronouncingDictionary* dictionary = nullptr;
        const WakeNegativeBank* bank = nullptr;
        quint64 seed = 1;
    };
    struct Outcome {
        std::optional<WakeClassifier> classifier;
        QString failure; // why there is none
        int clips = 0; // clips made of the name's own jobs
        int unspoken = 0; // jobs the synthesiser did not speak
    };
    // The fraction done, from a worker thread, one call at a time.
    using Progress = std::function<void(double)>;

    WakeNameLearner(const WakeRecipe& recipe, SpeechSynthesizer& synthesizer, WakeClips::EmbedderFactory embedders);

    // What is spoken for the name: the phrases, then the look-alikes, each as many times as the recipe says.
    std::vector<WakeClips::Job> jobs(const Inputs& inputs) const;
    Outcome learn(
        const Inputs& inputs, const Progress& progress = {}, const std::atomic<bool>* cancelled = nullptr) const;

private:
    const WakeRecipe recipe;
    SpeechSynthesizer& synthesizer;
    WakeClips::EmbedderFactory embedders;
};
