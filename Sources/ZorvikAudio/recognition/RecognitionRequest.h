// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/listening/AudioBuffer.h"

#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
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
// starts waits here. Buffers may come with their place in the microphone's stream, so that the recogniser can
// tell where in the stream something it heard lies.
class RecognitionRequest {
public:
    explicit RecognitionRequest(RecognitionOptions options);

    const RecognitionOptions& options() const { return opts; }

    // Keeps a copy of the buffer; `position` is the stream position of its first frame, when known. Ignored once
    // the audio has ended.
    void append(const AudioBuffer& buffer, std::optional<quint64> position = std::nullopt);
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
    // For the recogniser: the stream position that lies `frames` frames into the request's audio (counted over
    // every buffer appended, in their own rate); nothing when the buffers came without positions.
    std::optional<quint64> streamPosition(quint64 frames) const;

private:
    RecognitionOptions opts;
    mutable std::mutex lock;
    std::vector<AudioBuffer> waiting;
    bool ended = false;
    int appended = 0;
    std::function<void()> readyHandler;
    // Where the appended audio lies in the stream: a new run starts wherever a buffer does not follow the one
    // before it (a stretch the owner skipped).
    struct Run {
        quint64 frame; // frames of the request before the run
        quint64 position;
    };
    std::vector<Run> runs;
    quint64 appendedFrames = 0;
};
