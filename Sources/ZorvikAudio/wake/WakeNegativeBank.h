// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/wake/WakeClips.h"
#include "ZorvikAudio/wake/WakeRecipe.h"
#include "ZorvikAudio/wake/WakeTrainer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// Ordinary speech as the wake phrase's front end hears it: about an hour of spoken passages made into speech
// embeddings once, when the application is built, and read by every name's training as what must not fire. It
// keeps the passages it may speak too: a name's training says some of them before its phrases, and takes its
// sound-alikes from their words.
//
// The file: "ZWKB", a format number, the front end's identity, the passages, the number of sequences, then each
// sequence's steps and its steps × 96 values as 16-bit floats.
class WakeNegativeBank {
public:
    // What made the embeddings; a bank is only used with the same front end.
    QString frontEnd;
    // The passages it was spoken from (and may be spoken from).
    QStringList texts;
    // Every step "other", weight 1.
    WakeExamples examples;

    // Passages of the fortune databases in `folder`: those the wake benchmark's corpus speaks ("fortunes",
    // "literature", "riddles") and the pictures left out, and any passage with "hey" in it, or that is mostly not
    // letters (code, tables), or that is not ASCII; of `recipe.bankShortestWords` to `recipe.bankLongestWords`
    // words.
    static QStringList passages(const QString& folder, const WakeRecipe& recipe);

    // `recipe.bankClips` of the passages, drawn by `seed`, spoken and embedded. Nothing, with the reason in
    // `failure`, when the models failed, nothing could be spoken or it was cancelled.
    static std::optional<WakeNegativeBank> make(const QStringList& texts, const QString& frontEnd, quint64 seed,
        const WakeRecipe& recipe, SpeechSynthesizer& synthesizer, const WakeClips::EmbedderFactory& embedders,
        const WakeClips::Progress& progress, const std::atomic<bool>* cancelled, QString* failure);

    // The passages fit to be said before a phrase (`recipe.leadInShortestWords` to `leadInLongestWords` words).
    QStringList leadIns(const WakeRecipe& recipe) const;
    // Steps of speech it holds.
    qint64 steps() const;

    QByteArray serialized() const;
    static std::optional<WakeNegativeBank> parse(const QByteArray& data);
    // Written atomically; false when the file cannot be written.
    bool save(const QString& path) const;
    static std::optional<WakeNegativeBank> load(const QString& path);
};
