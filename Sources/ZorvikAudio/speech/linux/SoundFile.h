// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

struct sf_private_tag;

// Encoded audio held in memory (WAV, MP3, Ogg Vorbis or Opus, FLAC), decoded on demand to interleaved 16-bit
// samples of at most two channels, so that a long clip never sits in memory as raw samples.
class SoundFile {
public:
    // Nothing when the bytes are not audio that can be decoded or hold no samples.
    static std::unique_ptr<SoundFile> open(const QByteArray& encoded);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    int sampleRate() const { return rate; }
    // 1 or 2: files with more channels are mixed down to one.
    int channelCount() const { return outChannels; }
    // Length in seconds, as the file's header tells it (0 when it does not).
    double duration() const;

    // Decodes whole frames into `data`; 0 once the file is exhausted.
    qint64 read(char* data, qint64 maxSize);
    bool atEnd() const { return exhausted; }

private:
    struct Source;

    SoundFile(std::unique_ptr<Source> source, sf_private_tag* file, int rate, int channels, qint64 frames);

    std::unique_ptr<Source> source;
    sf_private_tag* file;
    int rate;
    int inChannels;
    int outChannels;
    qint64 frames;
    bool exhausted = false;
};
