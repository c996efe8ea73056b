// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/listening/AudioBuffer.h"

#include <QStringList>

#include <functional>
#include <mutex>
#include <vector>

// What a recognition is asked to do.
struct RecognitionOptions {
    bool shouldReportPartialResults = true;
    // Phrases the recogniser should expect, such as the assistant's name and application names; words it does
    // not know are taught to it for this recognition.
    QStringList contextualStrings;
    // The audio must never leave the machine.
    bool requiresOnDeviceRecognition = false;
    // Only the contextual strings matter (a wake phrase): the recogniser may listen for them alone rather than
    // transcribe everything, and then reports text only once it has heard one of them.
    bool listensForPhrasesOnly = false;
};

// The audio of one recognition. Whoever owns the microphone appends buffers (on the audio thread) and ends the
// audio; the recogniser's task drains what has arrived on its own queue. Audio appended before the task
// starts waits here.
class RecognitionRequest {
public:
    explicit RecognitionRequest(RecognitionOptions options);

    const RecognitionOptions& options() const { return opts; }

    // Keeps a copy of the buffer. Ignored once the audio has ended.
    void append(const AudioBuffer& buffer);
    void endAudio();
    bool isEnded() const;

    struct Pending {
        std::vector<AudioBuffer> buffers;
        bool ended = false;
    };
    // For the recogniser: takes everything that arrived since the last call.
    Pending take();
    // For the recogniser: `ready` is called (without any lock held, on the appending thread) whenever audio or
    // the end arrives, and at once when something is already waiting.
    void setReadyHandler(std::function<void()> ready);

    // Buffers appended so far, for observers.
    int appendedCount() const;

private:
    RecognitionOptions opts;
    mutable std::mutex lock;
    std::vector<AudioBuffer> waiting;
    bool ended = false;
    int appended = 0;
    std::function<void()> readyHandler;
};
