// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/recognition/RecognitionRequest.h"

#include <algorithm>

// Passes audio from the thread that appends it to a consumer through a list guarded by one mutex.
// append and endAudio change the state under the lock, copy the ready handler and call it only
// after unlocking, so the handler may itself call take. take hands over the whole backlog and the
// ended flag in one step, so audio appended before the end is never left behind by it.
RecognitionRequest::RecognitionRequest(RecognitionOptions options)
    : opts(std::move(options))
{
}

void RecognitionRequest::append(const AudioBuffer& buffer, std::optional<quint64> position)
{
    std::function<void()> ready;
    {
        std::lock_guard guard(lock);
        if (ended)
            return;
        // A buffer without a position simply extends the current run. With a run {0, 1000} and 480
        // frames appended, a buffer at 1480 continues it, while one at 2000 opens the run {480,
        // 2000}.
        if (position && (runs.empty() || runs.back().position + (appendedFrames - runs.back().frame) != *position))
            runs.push_back({appendedFrames, *position});
        appendedFrames += buffer.frameLength();
        waiting.push_back(buffer);
        ++appended;
        ready = readyHandler;
    }
    if (ready)
        ready();
}

void RecognitionRequest::endAudio()
{
    std::function<void()> ready;
    {
        std::lock_guard guard(lock);
        if (ended)
            return;
        ended = true;
        ready = readyHandler;
    }
    if (ready)
        ready();
}

bool RecognitionRequest::isEnded() const
{
    std::lock_guard guard(lock);
    return ended;
}

RecognitionRequest::Pending RecognitionRequest::take()
{
    std::lock_guard guard(lock);
    Pending pending {std::move(waiting), ended};
    waiting.clear();
    return pending;
}

void RecognitionRequest::setReadyHandler(std::function<void()> ready)
{
    bool somethingWaiting = false;
    {
        std::lock_guard guard(lock);
        readyHandler = ready;
        // Read under the same lock that stores the handler, so nothing can arrive unnoticed
        // between the two.
        somethingWaiting = !waiting.empty() || ended;
    }
    if (ready && somethingWaiting)
        ready();
}

int RecognitionRequest::appendedCount() const
{
    std::lock_guard guard(lock);
    return appended;
}

std::optional<quint64> RecognitionRequest::streamPosition(quint64 frames) const
{
    std::lock_guard guard(lock);
    auto run = std::upper_bound(
        runs.begin(), runs.end(), frames, [](quint64 frame, const Run& r) { return frame < r.frame; });
    if (run == runs.begin())
        return std::nullopt;
    // upper_bound gives the first run starting after the frame, so its predecessor holds it: with
    // runs at frames 0 and 480, frame 500 lies 20 into the second.
    --run;
    return run->position + (frames - run->frame);
}
