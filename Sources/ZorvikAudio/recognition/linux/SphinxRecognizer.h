#pragma once

#include "ZorvikAudio/recognition/Recognizer.h"
#include "ZorvikAudio/recognition/linux/SphinxModel.h"

#include <memory>
#include <optional>

// Speech recognition on the machine with pocketsphinx. Decoding runs on its own queue and results arrive on
// another ("com.zorvik.speech.results"), never on the audio thread. Decoders are expensive to build (about half a
// second), so they are kept and reused; one is built ahead of the first request. Words of the contextual strings
// that the dictionary lacks are taught with pronunciations derived from espeak-ng.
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
