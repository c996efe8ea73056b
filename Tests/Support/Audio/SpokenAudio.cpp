// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/SpokenAudio.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace SpokenAudio {

namespace {

// The loudness (root mean square of all channels) of every 10 ms, from the first loud step to the last: the shape
// of what was said, whatever the sample rate and the silence around it.
std::vector<double> loudness(const Wav& wav)
{
    // Has espeak-ng speak text into WAV files, parses WAV files into float samples and measures
    // how much of one recording is found in another. speak reads the raw espeak-ng output back
    // through the same parser, adds silence and writes a new file with a plain 44-byte header.
    // fitOf reduces both recordings to one level per 10 ms and slides one along the other, so
    // their sample rates may differ.
    std::vector<double> steps;
    const auto channels = std::size_t(std::max(wav.format.channelCount, 1));
    // At 22050 Hz mono a step is 220 samples. A rate below 100 gives 0, which the check below
    // catches because the loop would never advance. Samples left over after the last whole step
    // are ignored.
    const auto step = std::size_t(wav.format.sampleRate / 100) * channels;
    if (step == 0)
        return steps;
    for (std::size_t at = 0; at + step <= wav.samples.size(); at += step) {
        double sum = 0;
        for (std::size_t i = at; i < at + step; ++i)
            sum += double(wav.samples[i]) * wav.samples[i];
        steps.push_back(std::sqrt(sum / double(step)));
    }
    constexpr double loud = 0.01;
    const auto first = std::find_if(steps.begin(), steps.end(), [](double level) { return level > loud; });
    // base() points one past the last loud step, so the two iterators form a half-open range. With
    // no loud step at all, first is the end and last the beginning, and the result is empty.
    const auto last = std::find_if(steps.rbegin(), steps.rend(), [](double level) { return level > loud; }).base();
    return first < last ? std::vector<double>(first, last) : std::vector<double>();
}

} // namespace

bool speak(const QString& text, const QString& path, double padding, const QString& voice)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {"-v", voice, "-s", "150", "-w", path + ".raw.wav", "--stdin"});
    if (!espeak.waitForStarted(5000))
        return false;
    espeak.write(text.toUtf8());
    // espeak-ng reads its input to the end, so without this it would wait for more text until the
    // timeout.
    espeak.closeWriteChannel();
    if (!espeak.waitForFinished(20000) || espeak.exitCode() != 0)
        return false;
    const auto spoken = readFile(path + ".raw.wav");
    QFile::remove(path + ".raw.wav");
    if (!spoken)
        return false;
    // Counted in whole frames times channels, so the interleaving stays intact: 0.5 s at 22050 Hz
    // mono is 11025 zeros on each side.
    const auto pad = std::size_t(padding * spoken->format.sampleRate) * std::size_t(spoken->format.channelCount);
    std::vector<qint16> pcm(pad, 0);
    // The parser divides by 32768 and this multiplies by 32767, so the result always fits 16 bits;
    // a sample of -32768 comes back as -32767.
    for (const float s : spoken->samples)
        pcm.push_back(qint16(std::lround(s * 32767.0f)));
    pcm.insert(pcm.end(), pad, 0);

    QByteArray out("RIFF");
    auto u32 = [&out](quint32 v) { out.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 4); };
    auto u16 = [&out](quint16 v) { out.append(reinterpret_cast<const char*>(&(v = qToLittleEndian(v))), 2); };
    const auto rate = quint32(spoken->format.sampleRate);
    const auto channels = quint16(spoken->format.channelCount);
    // The RIFF size leaves out its own first 8 bytes: 36 remaining header bytes plus 2 for each
    // sample.
    u32(quint32(36 + pcm.size() * 2));
    out.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(quint16(channels * 2));
    u16(16);
    out.append("data");
    u32(quint32(pcm.size() * 2));
    for (const qint16 s : pcm)
        u16(quint16(s));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

std::optional<Wav> read(const QByteArray& bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;
    Wav wav;
    int bits = 0;
    qsizetype at = 12;
    // Goes from chunk to chunk by the sizes they state, so chunks other than the format and the
    // data are skipped.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        quint32 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16) {
            if (qFromLittleEndian<quint16>(bytes.constData() + body) != 1)
                return std::nullopt;
            wav.format.channelCount = qFromLittleEndian<quint16>(bytes.constData() + body + 2);
            wav.format.sampleRate = qFromLittleEndian<quint32>(bytes.constData() + body + 4);
            bits = qFromLittleEndian<quint16>(bytes.constData() + body + 14);
        } else if (id == "data") {
            // A writer that could not seek back leaves the size open; the data then runs to the end.
            if (body + qsizetype(size) > bytes.size())
                size = quint32(bytes.size() - body);
            // bits is still 0 when no format chunk came before the data, so such a file is refused
            // as well.
            if (bits != 16 || !wav.format.isUsable())
                return std::nullopt;
            const auto* pcm = reinterpret_cast<const uchar*>(bytes.constData() + body);
            // An odd byte at the end of the data is dropped.
            for (quint32 i = 0; i + 1 < size; i += 2)
                wav.samples.push_back(float(qFromLittleEndian<qint16>(pcm + i)) / 32768.0f);
            return wav;
        }
        // Chunks are padded to an even length: after a 5-byte body the next header starts 6 bytes
        // on.
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<Wav> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return read(file.readAll());
}

std::vector<AudioBuffer> buffers(const Wav& wav, quint32 frames)
{
    std::vector<AudioBuffer> out;
    // The block must not be 0, or the loop would never advance. 2500 mono frames cut by 1024 give
    // buffers of 1024, 1024 and 452.
    const std::size_t block = std::size_t(frames) * std::size_t(wav.format.channelCount);
    for (std::size_t start = 0; start < wav.samples.size(); start += block) {
        const std::size_t end = std::min(wav.samples.size(), start + block);
        out.emplace_back(wav.format,
            std::vector<float>(wav.samples.begin() + std::ptrdiff_t(start), wav.samples.begin() + std::ptrdiff_t(end)));
    }
    return out;
}

Fit fitOf(const Wav& speech, const Wav& recording)
{
    const std::vector<double> said = loudness(speech);
    const std::vector<double> heard = loudness(recording);
    double saidEnergy = 0;
    for (const double level : said)
        saidEnergy += level * level;
    // Nothing in the recording like it: all of it is missing.
    Fit best {0, double(said.size()) / 100};
    // Every placement of the speech against the recording, running off either end of it: what runs off counts
    // as silence, so that the placement where most of it fits wins.
    const auto length = qsizetype(said.size());
    const auto available = qsizetype(heard.size());
    // With 3 steps said and 5 heard, the offset runs from -2 to 4. At -1, said steps 1 and 2 meet
    // heard steps 0 and 1, and the one step left over counts as 0.01 s missing.
    for (qsizetype offset = -length + 1; offset < available; ++offset) {
        const qsizetype first = std::max<qsizetype>(0, -offset);
        const qsizetype last = std::min(length, available - offset);
        double product = 0;
        double heardEnergy = 0;
        for (qsizetype i = first; i < last; ++i) {
            product += said[std::size_t(i)] * heard[std::size_t(offset + i)];
            heardEnergy += heard[std::size_t(offset + i)] * heard[std::size_t(offset + i)];
        }
        // The cosine between the two loudness curves, except that saidEnergy covers the whole
        // speech and heardEnergy only the overlap. An exact copy holding half of the speech's
        // energy thus scores about 0.71 instead of 1. Testing the product first also avoids
        // dividing by zero on silence.
        const double match = product > 0 ? product / std::sqrt(saidEnergy * heardEnergy) : 0;
        // Strictly greater, so the earliest of equally good placements is kept.
        if (match > best.match)
            best = {match, double(length - (last - first)) / 100};
    }
    return best;
}

} // namespace SpokenAudio
