// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QVideoFrame>

#include <functional>
#include <mutex>
#include <optional>

// Carries camera frames from the thread that reads the camera to the thread that uses them, keeping only the newest
// frame not yet taken. The reader never waits on the user: a frame that arrives while the previous one is still
// untaken replaces it and counts as dropped. A slow user (the hand-pose detector) thus gets the newest frame each
// time it is ready again, and the frames it never sees go back to the camera at once instead of piling up.
//
// Every operation may be called from any thread.
class NewestFrameRelay {
public:
    // `wake` is called on the reader's thread, under the relay's lock, when a frame arrives and the user has not
    // been woken since it last took one; it must only schedule `take` on the user's thread.
    explicit NewestFrameRelay(std::function<void()> wake);
    NewestFrameRelay(const NewestFrameRelay&) = delete;
    NewestFrameRelay& operator=(const NewestFrameRelay&) = delete;

    // The reader: hands over a frame. Never waits for the user.
    void offer(const QVideoFrame& frame);
    // The user, once woken: the newest frame, if one arrived since the last take.
    std::optional<QVideoFrame> take();
    // No more wakes; the untaken frame is let go and later offers are ignored. Once `close` returns, `wake` is
    // never called again.
    void close();

    quint64 offered() const;
    // Frames replaced before the user took them.
    quint64 dropped() const;

private:
    mutable std::mutex lock;
    std::function<void()> wake;
    std::optional<QVideoFrame> pending;
    bool woken = false;
    bool closed = false;
    quint64 offeredCount = 0;
    quint64 droppedCount = 0;
};
