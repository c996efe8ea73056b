// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikAudio/listening/AudioBuffer.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Speech for tests: sentences spoken by espeak-ng into WAV files, WAV files read back as float buffers, and how
// whole a sentence is in a recording.
namespace SpokenAudio {

struct Wav {
    AudioFormat format;
    std::vector<float> samples; // interleaved
    double seconds() const
    {
        return format.isUsable() ? double(samples.size()) / format.channelCount / format.sampleRate : 0;
    }
};

// Writes `text` spoken in American English (by `voice`) to `path` (22.05 kHz mono, as espeak-ng makes it), with
// `padding` seconds of silence before and after. False when espeak-ng fails.
bool speak(
    const QString& text, const QString& path, double padding = 0.5, const QString& voice = QStringLiteral("en-us"));
// A 16-bit PCM WAV file; nothing when it is not one.
std::optional<Wav> read(const QByteArray& bytes);
std::optional<Wav> readFile(const QString& path);
// The samples cut into buffers of `frames` frames (the last one may be shorter).
std::vector<AudioBuffer> buffers(const Wav& wav, quint32 frames = 1024);
// Where `speech` fits best in `recording`, judged by their loudness in 10 ms steps from the first loud one to the
// last: how closely the two match there, from 0 to 1 (what else the recording holds around it does not count), and
// how much of the speech the recording lacks there (its beginning or end cut off).
struct Fit {
    double match = 0;
    double missingSeconds = 0;
};
Fit fitOf(const Wav& speech, const Wav& recording);

} // namespace SpokenAudio
