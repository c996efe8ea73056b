// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/AudioBuffer.h"

// Derives the frame count from the sample count, and can fold the channels into one. The count is
// taken before the samples are moved away, which relies on the members' declaration order. Seven
// stereo samples give 3 frames and keep 6 samples.
AudioBuffer::AudioBuffer(AudioFormat format, std::vector<float> interleaved)
    : fmt(format)
    , frames(format.channelCount > 0 ? quint32(interleaved.size() / std::size_t(format.channelCount)) : 0)
    , pcm(std::move(interleaved))
{
    // A trailing partial frame is not audio anyone can use.
    pcm.resize(std::size_t(frames) * std::size_t(std::max(format.channelCount, 0)));
}

std::vector<float> AudioBuffer::mixedToMono() const
{
    const int channels = fmt.channelCount;
    if (channels == 1)
        return pcm;
    // Without channels there are no frames either, so the division below is never reached with
    // zero.
    std::vector<float> mono(frames);
    for (quint32 frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (int channel = 0; channel < channels; ++channel)
            sum += pcm[std::size_t(frame) * channels + channel];
        mono[frame] = sum / float(channels);
    }
    return mono;
}
