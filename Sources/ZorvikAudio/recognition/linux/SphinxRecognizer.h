// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/recognition/Recognizer.h"
#include "ZorvikAudio/recognition/linux/SphinxModel.h"

#include <memory>
#include <optional>

// Speech recognition on the machine with pocketsphinx. Decoding runs on its own queue and results arrive on
// another ("com.zorvik.speech.results"), never on the audio thread. Decoders are expensive to build (about half a
// second), so they are kept and reused. The first is built for the first request, which starts with the speech it
// is for: its audio waits in the request meanwhile, and a recogniser that only waits for the wake phrase never
// holds the full model at all. Words of the contextual strings that the dictionary lacks are taught with
// pronunciations derived from espeak-ng.
class SphinxRecognizer final : public Recognizer {
public:
    // Without an installed model the recogniser reports itself unavailable.
    explicit SphinxRecognizer(std::optional<SphinxModel> model, QString espeakProgram = QStringLiteral("espeak-ng"));
    ~SphinxRecognizer() override;

    bool isAvailable() const override;
    bool supportsOnDeviceRecognition() const override;
    QString localeIdentifier() const override;
    std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<RecognitionRequest> request, ResultHandler handler) override;

private:
    class Engine;
    class Task;

    QString locale;
    bool installed = false;
    std::shared_ptr<Engine> engine;
};
