// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/MicRing.h"

#include <algorithm>
#include <cmath>

// Keeps the newest frames of a stream in a fixed ring, addressed by positions that only grow.
// `write` copies frames in and moves `written` and `keptFrom`, and `read` clips a requested
// stretch to these two before copying it out. All of this state is guarded by one mutex. The
// storage is sized on the first non-empty buffer and again at each format change.
MicRing::MicRing(double seconds)
    : seconds(seconds)
{
}

quint64 MicRing::write(const AudioBuffer& buffer)
{
    std::lock_guard guard(lock);
    const quint64 position = written;
    const quint64 frames = buffer.frameLength();
    if (frames == 0)
        return position;
    if (!(buffer.format() == format)) {
        format = buffer.format();
        capacity = format.isUsable() ? quint64(std::ceil(seconds * format.sampleRate)) : 0;
        storage.assign(std::size_t(capacity) * std::size_t(std::max(format.channelCount, 0)), 0.0f);
        keptFrom = written;
    }
    written += frames;
    if (capacity == 0) {
        // An unusable format keeps no audio, yet its frames still count, so `begin()` equals
        // `end()` and later positions stay right.
        keptFrom = written;
        return position;
    }
    const auto channels = quint64(format.channelCount);
    // Of a buffer longer than the ring, only its newest frames can stay.
    const quint64 skipped = frames > capacity ? frames - capacity : 0;
    const float* source = buffer.samples().data() + skipped * channels;
    quint64 at = position + skipped;
    while (at < written) {
        const quint64 slot = at % capacity;
        // A run stops at the end of the storage and the rest wraps round. With a capacity of 10,
        // four frames at position 8 fill slots 8 and 9, then 0 and 1.
        const quint64 run = std::min(written - at, capacity - slot);
        std::copy_n(source, run * channels, storage.begin() + std::ptrdiff_t(slot * channels));
        source += run * channels;
        at += run;
    }
    // The larger value wins, so a format change's starting point holds until the ring has filled
    // past it.
    keptFrom = std::max(keptFrom, written > capacity ? written - capacity : 0);
    return position;
}

quint64 MicRing::end() const
{
    std::lock_guard guard(lock);
    return written;
}

quint64 MicRing::begin() const
{
    std::lock_guard guard(lock);
    return keptFrom;
}

AudioBuffer MicRing::read(quint64 from, quint64 to) const
{
    std::lock_guard guard(lock);
    from = std::max(from, keptFrom);
    to = std::min(to, written);
    if (from >= to || capacity == 0)
        return AudioBuffer(format, {});
    const auto channels = quint64(format.channelCount);
    std::vector<float> out(std::size_t((to - from) * channels));
    auto target = out.begin();
    for (quint64 at = from; at < to;) {
        const quint64 slot = at % capacity;
        const quint64 run = std::min(to - at, capacity - slot);
        target = std::copy_n(storage.begin() + std::ptrdiff_t(slot * channels), run * channels, target);
        at += run;
    }
    return AudioBuffer(format, std::move(out));
}
