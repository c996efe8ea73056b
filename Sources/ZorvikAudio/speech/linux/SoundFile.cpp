// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/linux/SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The encoded bytes and the read position libsndfile's virtual I/O works on.
struct SoundFile::Source {
    QByteArray bytes;
    sf_count_t position = 0;

    static sf_count_t length(void* self) { return static_cast<Source*>(self)->bytes.size(); }
    static sf_count_t tell(void* self) { return static_cast<Source*>(self)->position; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self)
    {
        auto* source = static_cast<Source*>(self);
        sf_count_t base = 0;
        if (whence == SEEK_CUR)
            base = source->position;
        else if (whence == SEEK_END)
            base = source->bytes.size();
        // SEEK_SET leaves the base at 0. In 100 bytes, an offset of -10 from SEEK_END lands on 90;
        // a target outside 0 to 100 gives -1 and leaves the position as it was.
        const sf_count_t target = base + offset;
        if (target < 0 || target > source->bytes.size())
            return -1;
        source->position = target;
        return target;
    }
    static sf_count_t read(void* into, sf_count_t count, void* self)
    {
        auto* source = static_cast<Source*>(self);
        // At position 90 of 100, a request for 4096 bytes yields 10 and the next one 0, which
        // marks the end of the data.
        const sf_count_t n = std::clamp<sf_count_t>(source->bytes.size() - source->position, 0, count);
        std::memcpy(into, source->bytes.constData() + source->position, size_t(n));
        source->position += n;
        return n;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
};

namespace {

qint16 toSample(float value)
{
    // Clamped before scaling, so a decoded peak of 1.2 becomes 32767 instead of overflowing 16
    // bits; 0.5 becomes 16384.
    return qint16(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

std::unique_ptr<SoundFile> SoundFile::open(const QByteArray& encoded)
{
    if (encoded.isEmpty())
        return nullptr;
    auto source = std::make_unique<Source>();
    source->bytes = encoded;
    SF_VIRTUAL_IO io {&Source::length, &Source::seek, &Source::read, &Source::write, &Source::tell};
    SF_INFO info {};
    // libsndfile keeps the Source pointer for its callbacks, so the Source sits on the heap, where
    // its address survives the moves below.
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, source.get());
    if (!file)
        return nullptr;
    // No SoundFile owns the handle yet, so it has to be closed by hand on this path.
    if (info.channels < 1 || info.samplerate < 1000 || info.samplerate > 384000 || info.frames == 0) {
        sf_close(file);
        return nullptr;
    }
    // SF_COUNT_MAX stands for an unknown length and is stored as 0, which duration() then reports
    // as 0 seconds.
    std::unique_ptr<SoundFile> sound(new SoundFile(
        std::move(source), file, info.samplerate, info.channels, info.frames == SF_COUNT_MAX ? 0 : info.frames));
    return sound;
}

SoundFile::SoundFile(std::unique_ptr<Source> source, sf_private_tag* file, int rate, int channels, qint64 frames)
    : source(std::move(source))
    , file(file)
    , rate(rate)
    , inChannels(channels)
    , outChannels(channels == 2 ? 2 : 1)
    , frames(frames)
{
}

SoundFile::~SoundFile()
{
    // Runs before the members are destroyed, so the Source is still there if closing calls back
    // into it.
    sf_close(file);
}

double SoundFile::duration() const
{
    return double(frames) / rate;
}

qint64 SoundFile::read(char* data, qint64 maxSize)
{
    const qint64 frameBytes = qint64(sizeof(qint16)) * outChannels;
    // A stereo frame takes 4 bytes, so 4098 bytes hold 1024 whole frames. A buffer too small for
    // one frame returns 0 without marking the file exhausted.
    const qint64 wanted = maxSize / frameBytes;
    if (exhausted || wanted <= 0)
        return 0;
    // Read as float, which libsndfile scales to [-1, 1] for every format; integer reads of float files do not.
    std::vector<float> decoded(size_t(wanted) * size_t(inChannels));
    const sf_count_t got = sf_readf_float(file, decoded.data(), wanted);
    if (got <= 0) {
        // A decoding error ends the file just as its real end does, and later reads return 0 at
        // once.
        exhausted = true;
        return 0;
    }
    auto* out = reinterpret_cast<qint16*>(data);
    for (sf_count_t f = 0; f < got; ++f) {
        const float* frame = decoded.data() + size_t(f) * size_t(inChannels);
        if (inChannels == outChannels) {
            for (int c = 0; c < outChannels; ++c)
                out[f * outChannels + c] = toSample(frame[c]);
        } else {
            // Other layouts become the mean of their channels: dividing by the count, 6 for 5.1
            // sound, keeps the mix within the range of its inputs.
            float sum = 0;
            for (int c = 0; c < inChannels; ++c)
                sum += frame[c];
            out[f] = toSample(sum / float(inChannels));
        }
    }
    return got * frameBytes;
}
