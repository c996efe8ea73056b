// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/wake/WakeTrainer.h"

// Every number of how a name's classifier is made and how its scores become a detection, in one place: the clips
// of the phrase and of its look-alikes, the negative bank of ordinary speech, the training and the decision rule.
// The values are the ones measured best so far; a change here changes every classifier made afterwards (the
// build's cached ones too: this file is part of their key).
struct WakeRecipe {
    // ── Clips of "hey <name>" ──
    // How many; their texts are the phrase's spoken forms in turn.
    int positives = 1500;
    // The share of clips (phrases, look-alikes and bank alike) played faster or slower, and the range of the
    // speed factor: resampled so, the formants move as another speaker's would.
    double speedShare = 0.5;
    double slowestSpeed = 0.87;
    double fastestSpeed = 1.15;
    // Before a phrase or a look-alike: quiet alone (this share of clips, this long), else this much quiet, a short
    // ordinary sentence in the same voice, and a gap.
    double quietLeadInShare = 0.5;
    double quietLeadInShortest = 1.2;
    double quietLeadInLongest = 2.0;
    double quietBeforeSentence = 1.2;
    int leadInShortestWords = 3;
    int leadInLongestWords = 12;
    double gapShortest = 0.05;
    double gapLongest = 0.5;
    // Quiet after the phrase or look-alike.
    double quietAfterShortest = 0.3;
    double quietAfterLongest = 0.6;
    // The share of clips left clean (level and hiss only) by the augmentation.
    double cleanShare = 0.2;
    // The labels of a phrase clip's steps, in 80 ms steps from the phrase's end: a step that ends from
    // `phraseStepsBefore` before to `phraseStepsAfter` after it is the phrase; one that ends more than
    // `otherStepsBefore` before it must not fire; the steps between are left out.
    int phraseStepsBefore = 1;
    int phraseStepsAfter = 3;
    int otherStepsBefore = 5;

    // ── Look-alikes (every step must not fire) ──
    // Renditions of each spelling look-alike, of each carrier sentence with the bare name, of each sound-alike.
    int spellingRenditions = 6;
    int carrierRenditions = 24;
    int soundRenditions = 8;
    // How much a look-alike's window weighs against one of ordinary speech.
    float lookalikeWeight = 5.0f;
    // Sound-alikes: words and word pairs of common English near the name by phones.
    int soundAlikes = 150;
    int commonWords = 8000; // the most used words of the bank's texts that the pronouncing dictionary knows
    int commonWordUses = 2; // ... used at least this often
    int soundAlikeWordUses = 2; // a word appears in at most this many sound-alikes
    int pairWordsPerPart = 25; // for pairs, the nearest words to each part of the name
    double kinSubstitution = 0.6; // a vowel for a vowel, a consonant for a consonant (anything else costs 1)
    double pairCost = 0.3; // a pair of words is this much further than its parts

    // ── The negative bank of ordinary speech ──
    int bankClips = 1200;
    int bankShortestWords = 3;
    int bankLongestWords = 40;
    double bankQuietBefore = 1.3;
    double bankQuietAfter = 0.5;

    // ── Training ──
    // A hidden layer of 16 units: a plain logistic regression cannot tell the carriers ("say <name>") from the
    // phrase even on the clips it learns from.
    WakeTrainer::Options training {
        .hidden = 16,
        .epochs = 12,
        .learningRate = 1e-3f,
        .weightDecay = 1e-2f,
        .batch = 256,
        .phraseWeight = 1.0f,
        .seed = 1,
        .threads = 2,
    };
    // Threads that make clips.
    int clipThreads = 2;

    // ── Deciding ──
    // A detection: this many consecutive steps scoring at least the threshold; then deaf for `deafSteps` (2 s).
    float threshold = 0.9f;
    int consecutiveSteps = 2;
    int deafSteps = 25;
};
