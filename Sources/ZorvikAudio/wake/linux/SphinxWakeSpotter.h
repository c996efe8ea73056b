// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/recognition/linux/EspeakPronouncer.h"
#include "ZorvikAudio/recognition/linux/SphinxModel.h"
#include "ZorvikAudio/wake/NoiseFloor.h"

#include <QHash>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

struct ps_decoder_s;

// Listens for a few phrases (a wake phrase such as "hey Zorvik") in 16 kHz audio, in two passes. Keyword spotting,
// set to miss almost nothing, proposes a moment; a confirmation then aligns the phrase to the audio around that
// moment and scores how well its words fit there, each against an unconstrained phone loop over the same frames,
// together with how far the spotter itself found the phrase above its own phone loop. Look-alikes that the spotter
// lets through ("the Zorvik file", "hey, sort it out") mostly fail the confirmation, because the name fits them
// worse than the phones actually spoken.
//
// A voice gate in front of the spotter keeps it from decoding what is plainly not speech: steps of audio no louder
// than the room's own noise floor are only kept, not decoded. Speech opens the gate together with the moment of
// audio before it, and the gate stays open a while after it, so that the spotter hears every phrase whole.
//
// Not thread-safe: one thread (the recogniser's decode queue) uses it. Its three decoders are built on first use
// and kept, so that their feature normalisation stays adapted to the microphone across recognitions.
class SphinxWakeSpotter {
public:
    // Chosen with bench/wake on the tuning half of its wide corpus (bench/wake/holdout; figures there).
    struct Tuning {
        double phoneLoopProbability = 1e-15; // keyword spotting: the competing phone loop's weight
        double keywordThreshold = 1e-20; // keyword spotting: detection threshold
        // Confirmation: a candidate's score is the name's per-frame margin over the phone loop, plus the first
        // word's (a short "hey"; counted up to a cap) and the spotter's own per-frame score, each weighted.
        double firstWordWeight = 0.5;
        double firstWordCap = 5;
        double spottedWeight = 0.5;
        double phraseFit = -13; // the score a candidate needs
        int detectionLagFrames = 11; // how many frames the spotter reports after a phrase's end
        double marginBefore = 0.1; // seconds of audio before the spotted phrase given to the confirmation
        double marginAfter = 0.2; // ... and after it
    };

    explicit SphinxWakeSpotter(SphinxModel model, QString espeakProgram = QStringLiteral("espeak-ng"));
    SphinxWakeSpotter(SphinxModel model, QString espeakProgram, Tuning tuning);
    ~SphinxWakeSpotter();
    SphinxWakeSpotter(const SphinxWakeSpotter&) = delete;
    SphinxWakeSpotter& operator=(const SphinxWakeSpotter&) = delete;

    // The phrases to listen for, as they should be reported. A phrase contained (word for word) in a longer one is
    // heard only as part of it, so {"Zorvik", "Hey Zorvik"} listens for "hey zorvik". False when the model cannot
    // be loaded or no phrase can be pronounced.
    bool listenFor(const QStringList& phrases);

    // A fresh stretch of audio begins (a new recognition).
    void restart();
    // Audio in, 16 kHz mono; the phrase heard (as listenFor was given it) once it is confirmed.
    std::optional<QString> feed(const qint16* samples, std::size_t count);
    // Where the phrase that `feed` reported last ended: samples of the current stretch before its end.
    std::size_t phraseEnd() const { return confirmedEnd; }
    // The current stretch of audio has ended.
    void finish();
    // Samples of the current stretch that the spotter decoded (the rest fell below the voice gate).
    std::size_t decodedSamples() const { return decoded; }

    // Pronunciation variants of a word given in CMU phones: the phones themselves, and without an "R" that follows
    // a vowel and precedes a consonant or the end (how British voices say "zorvik").
    static QStringList variants(const QString& phones);
    // Which phrases to spot: lower case, without repeats and without those contained in a longer one.
    static QStringList spottedPhrases(const QStringList& phrases);

private:
    struct Phrase {
        QString reported;
        QStringList words; // dictionary words, lower case
    };
    struct Segment {
        QString word;
        int startFrame;
        int endFrame;
        int acousticScore;
    };

    bool build();

    struct Pending;
    bool confirm(const Pending& candidate);
    std::vector<Segment> align(ps_decoder_s* decoder, const std::vector<qint16>& window);
    // Whether a step of audio may be speech, as the voice gate judges it; it learns the noise floor as it goes.
    bool voiced(const qint16* samples, std::size_t count);
    void decodeUpTo(std::size_t end);
    // Where in the stream the spotter's decoded sample of this index lies.
    std::size_t streamPosition(std::size_t decodedSample) const;

    SphinxModel model;
    EspeakPronouncer pronouncer;
    Tuning tuning;
    ps_decoder_s* spotter = nullptr;
    ps_decoder_s* aligner = nullptr;
    ps_decoder_s* phoneLoop = nullptr;
    bool broken = false;
    std::vector<Phrase> phrases;
    QHash<QString, std::size_t> keywordPhrase; // keyword-spotting phrase → index in `phrases`
    QStringList configuredFor;

    // The current stretch of audio: its recent samples, and how many came before them.
    std::deque<qint16> recent;
    std::size_t dropped = 0;
    std::size_t fed = 0;
    // The voice gate: the noise floor (mean square), where the spotter has got to in this stretch, and until
    // when the gate stays open after the last voiced step.
    NoiseFloor noiseFloor;
    std::size_t decodedUpTo = 0;
    std::size_t openUntil = 0;
    std::size_t decoded = 0;
    // Each stretch the gate let through: how many samples had been decoded before it, and where it begins.
    struct DecodedRun {
        std::size_t decoded;
        std::size_t stream;
    };
    std::deque<DecodedRun> decodedRuns;
    bool inUtterance = false;
    int lastDetectionEnd = -1;
    // A spotted moment waiting for its trailing margin: the window to confirm and the phrase.
    struct Pending {
        std::size_t start;
        std::size_t end;
        std::size_t phraseEnd; // as the spotter places it
        std::size_t phrase;
        double spottedPerFrame; // the spotter's score of the phrase over its phone loop, per frame
    };
    std::optional<Pending> pending;
    std::size_t confirmedEnd = 0;
};
