// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeTranscriber.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

// Holds each transcription request open until the test answers it by index. The provider closure
// shares its state with this object through a shared_ptr, so it stays usable after the fake is
// gone. Audio and promise are stored together under the lock, so one index serves both wav and
// answer.
Audio::TranscriptionProvider FakeTranscriber::provider()
{
    return [shared = shared](const QByteArray& wav) {
        auto promise = std::make_shared<QPromise<std::optional<QString>>>();
        promise->start();
        std::lock_guard guard(shared->lock);
        shared->wavs.push_back(wav);
        shared->promises.push_back(promise);
        return promise->future();
    };
}

int FakeTranscriber::requestCount() const
{
    std::lock_guard guard(shared->lock);
    return int(shared->wavs.size());
}

QByteArray FakeTranscriber::wav(int index) const
{
    std::lock_guard guard(shared->lock);
    return shared->wavs.at(std::size_t(index));
}

bool FakeTranscriber::waitForRequests(int count) const
{
    QDeadlineTimer deadline(5000);
    while (requestCount() < count) {
        if (deadline.hasExpired())
            return false;
        // Processes events instead of sleeping, so that requests which depend on this thread's
        // event loop can arrive.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void FakeTranscriber::answer(int index, std::optional<QString> text)
{
    std::shared_ptr<QPromise<std::optional<QString>>> promise;
    {
        std::lock_guard guard(shared->lock);
        // Throws when the request has not arrived yet, so wait for it first.
        promise = shared->promises.at(std::size_t(index));
    }
    // Completed outside the lock, since a continuation may call the provider again.
    promise->addResult(text);
    promise->finish();
}
