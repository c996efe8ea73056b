// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "ZorvikAudio/listening/AudioBuffer.h"

#include <QtGlobal>

#include <mutex>
#include <vector>

// The last few seconds of the microphone's stream, and the stream position of every frame in it: frames counted
// from the first one the ring was given, going on across stops, restarts and changes of device. A turn that
// starts after the wake phrase reads from it what was said between the phrase's end and its own first buffer.
//
// Written once per tap buffer on the audio thread: a copy into storage that is made once per format, so that the
// steady state allocates nothing. Safe to use from any thread.
class MicRing {
public:
    explicit MicRing(double seconds);

    // Keeps the buffer's frames, overwriting the oldest, and returns the position of its first frame. A buffer in
    // another format than the kept audio's drops the kept audio first; the positions go on counting.
    quint64 write(const AudioBuffer& buffer);
    // The position the next frame written will have.
    quint64 end() const;
    // The oldest position still kept; `end()` when nothing is.
    quint64 begin() const;
    // The kept frames from `from` up to (not including) `to`, clipped to what is kept, in the kept audio's format.
    // No frames when none of the stretch is kept.
    AudioBuffer read(quint64 from, quint64 to) const;

private:
    const double seconds;
    mutable std::mutex lock;
    AudioFormat format;
    std::vector<float> storage; // `capacity` frames, interleaved; frame p lives at p % capacity
    quint64 capacity = 0;
    quint64 written = 0;
    quint64 keptFrom = 0;
};
