// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/recognition/Recognizer.h"
#include "ZorvikAudio/wake/SpeechEmbedder.h"
#include "ZorvikAudio/wake/WakeClassifiers.h"
#include "ZorvikAudio/wake/WakeRecipe.h"

#include <memory>

// The wake phrase heard by its classifier: a recogniser that serves a request listening for phrases only (the wake
// phrase) with the speech embeddings of the wake front end and the name's classifier, and hands every other
// request, and a wake phrase whose name has no classifier yet or whose models cannot run, to the recogniser it
// wraps (the pocketsphinx spotter).
//
// Its work runs on a decode queue of its own, never on the audio thread: the audio mixed to mono and brought to
// 16 kHz, one embedding and one score per 80 ms step, the decision rule over the scores. It reports the phrase as
// a partial result "Hey <Name>" with the stream position where the phrase ended, and once the audio has ended one
// final result, as the spotter does. One front end serves every recognition, so that a recognition that follows
// the last one's audio (the recycling, a name change) starts with a warm history; after a gap it starts afresh.
class EmbeddingWakeRecognizer final : public Recognizer {
public:
    EmbeddingWakeRecognizer(std::shared_ptr<Recognizer> spotter, std::shared_ptr<WakeClassifiers> classifiers,
        std::unique_ptr<SpeechEmbedder> embedder, const WakeRecipe& recipe = {});
    ~EmbeddingWakeRecognizer() override;

    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override;
    QString localeIdentifier() const override;
    std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<RecognitionRequest> request, ResultHandler handler) override;

private:
    class Engine;
    class Task;

    std::shared_ptr<Recognizer> spotter;
    std::shared_ptr<WakeClassifiers> classifiers;
    std::shared_ptr<Engine> engine;
};
