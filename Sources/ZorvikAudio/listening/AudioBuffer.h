// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QtGlobal>

#include <vector>

// Sample rate and channel count of microphone audio. An input that has no usable device reports a rate of 0.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    // False for a zero, negative or not-a-number rate and for a missing channel.
    bool isUsable() const { return sampleRate > 0 && channelCount > 0; }
    bool operator==(const AudioFormat&) const = default;
};

// A block of float PCM audio, interleaved, in its own storage. Copies are deep.
class AudioBuffer {
public:
    AudioBuffer() = default;
    AudioBuffer(AudioFormat format, std::vector<float> interleaved);

    const AudioFormat& format() const { return fmt; }
    quint32 frameLength() const { return frames; }
    const std::vector<float>& samples() const { return pcm; }
    float sample(quint32 frame, int channel) const { return pcm[std::size_t(frame) * fmt.channelCount + channel]; }
    // One channel: the mean of all channels, frame by frame.
    std::vector<float> mixedToMono() const;

private:
    AudioFormat fmt;
    quint32 frames = 0;
    std::vector<float> pcm;
};

// A buffer of the microphone's stream as it is handed round, with the stream position of its first frame.
struct StreamBuffer {
    const AudioBuffer& audio;
    quint64 position = 0;
};
