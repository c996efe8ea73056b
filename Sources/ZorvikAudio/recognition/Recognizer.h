// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/recognition/RecognitionRequest.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct RecognitionResult {
    // The best transcription so far, formatted for display.
    QString formattedText;
    bool isFinal = false;
    // Of a request that listens for phrases only, when a phrase was heard: the stream position (as the request's
    // buffers carried it) at which the phrase ended, if the recogniser can tell.
    std::optional<quint64> phraseEnd;
};

struct RecognitionError {
    int code = 0;
    QString description;
};

// A running recognition. After `cancel` returns, its handler is not called again.
class RecognitionTask {
public:
    virtual ~RecognitionTask() = default;
    virtual void cancel() = 0;
};

// The speech recogniser of one locale. Results arrive on the recogniser's own callback queue, never on the
// audio thread or the caller's thread.
class Recognizer {
public:
    // A result, an error, or (rarely) both.
    using ResultHandler = std::function<void(
        const std::optional<RecognitionResult>& result, const std::optional<RecognitionError>& error)>;

    virtual ~Recognizer() = default;

    virtual bool isAvailable() const = 0;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual QString localeIdentifier() const = 0;

    // Starts recognising the request's audio. Partial results (when asked for) come as the audio arrives;
    // once the audio has ended, one final result follows.
    virtual std::shared_ptr<RecognitionTask> recognitionTask(
        std::shared_ptr<RecognitionRequest> request, ResultHandler handler)
        = 0;
};
