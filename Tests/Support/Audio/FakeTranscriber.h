// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/Audio.h"

#include <QByteArray>
#include <QPromise>

#include <memory>
#include <mutex>
#include <vector>

// A transcription provider whose answers the test gives, when it wants, to each request in turn.
class FakeTranscriber {
public:
    Audio::TranscriptionProvider provider();

    int requestCount() const;
    QByteArray wav(int index) const;
    // Waits (processing events) until at least `count` requests have arrived; false after 5 s.
    bool waitForRequests(int count) const;
    void answer(int index, std::optional<QString> text);

private:
    struct Shared {
        mutable std::mutex lock;
        std::vector<QByteArray> wavs;
        std::vector<std::shared_ptr<QPromise<std::optional<QString>>>> promises;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};
