// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/wake/linux/WakeSynthesizer.h"

#include "ZorvikAudio/Resampler.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Turns text into mono 16 kHz float clips in randomly drawn voices. The first query or draw runs
// probe(), which fills the voice list and the flite flag once; draw() picks from these, and
// speak() sends the chosen voice either to the espeak-ng library in this process or to the flite
// program by way of a temporary WAV file. Both ways then go through to16k() and trimmed(). Samples
// stay on the 16-bit integer scale, not between -1 and 1. The two mutexes are shared by all
// instances: one guards probing, the other the library.
std::mutex probeLock;

// espeak-ng's library is one synthesiser for the whole process.
std::mutex espeakLock;
// Touched only under espeakLock. 0 means not tried yet, so a failed start is remembered as -1 and
// not repeated for later clips.
int espeakRate = 0; // its sample rate once it has started; -1 when it cannot

// In words per minute. Speed and pitch are drawn independently, so 6 speeds and 5 pitches give
// each espeak-ng voice 30 deliveries.
constexpr int speeds[] = {110, 130, 150, 170, 190, 215};
constexpr int pitches[] = {20, 35, 50, 65, 80};

// Runs a program to its end, blocking the caller for up to 5 s to start and 30 s to finish.
// Success is the optional having a value: a program that prints nothing still returns an empty
// array.
std::optional<QByteArray> run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    // The program sees end of input at once, so one that reads its standard input does not wait
    // there until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// The library hands over the sound in chunks, and user_data is the vector given to espeak_Synth().
// Output is synchronous, so these calls come while that vector is still alive on the caller's
// stack. The closing call has no samples and adds nothing.
int collect(short* samples, int count, espeak_EVENT* events)
{
    auto* out = events ? static_cast<std::vector<float>*>(events->user_data) : nullptr;
    if (out && samples && count > 0)
        out->insert(out->end(), samples, samples + count);
    return 0; // go on
}

// The text in the voice at the library's own rate (in `rate`); nothing when the library cannot speak it.
std::optional<std::vector<float>> speakWithLibrary(
    const QString& text, const SpeechSynthesizer::Voice& voice, int* rate)
{
    // Markup, so that punctuation shapes the phrase and nothing in the text is read as a command.
    const QByteArray markup = (QStringLiteral("<speak>") + text.toHtmlEscaped() + QStringLiteral("</speak>")).toUtf8();
    // Voice, speed and pitch are settings of the whole library, so the lock is held from choosing
    // them until the clip is done; otherwise another thread could change them in between.
    std::lock_guard guard(espeakLock);
    if (espeakRate == 0) {
        // Without the DONT_EXIT flag the library would end the whole process when it cannot find
        // its data.
        espeakRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (espeakRate > 0)
            espeak_SetSynthCallback(collect);
        else
            espeakRate = -1;
    }
    if (espeakRate < 0)
        return std::nullopt;
    // An accent is a language rather than a voice's name ("en-gb"), as the program takes it too.
    const QByteArray name = voice.name.toUtf8();
    if (espeak_SetVoiceByName(name.constData()) != EE_OK) {
        // The zeroed fields leave everything but the language open.
        espeak_VOICE wanted {};
        wanted.languages = name.constData();
        if (espeak_SetVoiceByProperties(&wanted) != EE_OK)
            return std::nullopt;
    }
    espeak_SetParameter(espeakRATE, voice.wordsPerMinute, 0);
    espeak_SetParameter(espeakPITCH, voice.pitch, 0);
    std::vector<float> samples;
    // The size counts the terminating null byte, hence the + 1.
    if (espeak_Synth(markup.constData(), std::size_t(markup.size()) + 1, 0, POS_CHARACTER, 0,
            espeakCHARS_UTF8 | espeakSSML, nullptr, &samples)
        != EE_OK)
        return std::nullopt;
    *rate = espeakRate;
    return samples;
}

std::optional<std::vector<float>> to16k(std::vector<float> samples, int rate)
{
    if (rate == 16000)
        return samples;
    Resampler resampler(rate, 16000);
    if (!resampler.isValid())
        return std::nullopt;
    std::vector<float> out;
    resampler.process(samples.data(), samples.size(), out);
    // The whole clip went in with one process() call, so the stream is closed right after it.
    resampler.finish(out);
    return out;
}

} // namespace

WakeSynthesizer::WakeSynthesizer(QString espeakProgram, QString fliteProgram)
    : espeakProgram(std::move(espeakProgram))
    , fliteProgram(std::move(fliteProgram))
{
}

QStringList WakeSynthesizer::tuningAccents()
{
    return {QStringLiteral("en-us"), QStringLiteral("en-gb"), QStringLiteral("en-gb-x-rp"), QStringLiteral("en-029")};
}

QStringList WakeSynthesizer::fliteVoices()
{
    return {QStringLiteral("kal16"), QStringLiteral("awb"), QStringLiteral("rms"), QStringLiteral("slt"),
        QStringLiteral("kal")};
}

void WakeSynthesizer::probe()
{
    // The lock is held while the program runs, so threads arriving together wait for the full list
    // instead of seeing a half-filled one.
    std::lock_guard guard(probeLock);
    if (probed)
        return;
    // Set before the attempt, so a failure is not retried: voices then stays empty for the life of
    // this instance.
    probed = true;
    if (const auto listing = run(espeakProgram, {QStringLiteral("--voices=variant")})) {
        QStringList variants;
        const QList<QByteArray> lines = listing->split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Columns are padded with spaces, which simplified() collapses; the name is the
            // fourth. Short lines, such as the empty one after the last newline, are skipped.
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() >= 4)
                variants << QString::fromUtf8(fields[3]);
        }
        // Sorting and removing repeats come before the halving, so the choice depends on the set
        // of names and not on the order listed. With duplicates left in, one name could fall into
        // both halves.
        variants.sort();
        variants.removeDuplicates();
        const QStringList accents = tuningAccents();
        voices = accents;
        for (const QString& accent : accents) {
            // Five variants give indexes 0, 2 and 4, so four accents yield 4 + 4 * 3 = 16 voices.
            for (qsizetype i = 0; i < variants.size(); i += 2) // the tuning half: every other variant
                voices << accent + u'+' + variants[i];
        }
    }
    flite = !QStandardPaths::findExecutable(fliteProgram).isEmpty()
        || (fliteProgram.startsWith(u'/') && QFile::exists(fliteProgram));
}

// Depends on espeak-ng alone: flite's voices are not in the list, so flite by itself does not make
// this true.
bool WakeSynthesizer::isAvailable()
{
    probe();
    return !voices.isEmpty();
}

// Only espeak-ng's names are returned; flite's come from fliteVoices(). Reading after probe() has
// released its lock works because the list is filled just once.
QStringList WakeSynthesizer::espeakVoices()
{
    probe();
    return voices;
}

bool WakeSynthesizer::hasFlite()
{
    probe();
    return flite;
}

WakeSynthesizer::Voice WakeSynthesizer::draw(std::mt19937_64& random)
{
    probe();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Voice v;
    // The flag is tested first, so without flite no random number is used here, and one seed gives
    // different voices on systems with and without flite.
    if (flite && unit(random) < 0.2) {
        const QStringList names = fliteVoices();
        v.engine = Voice::Engine::flite;
        v.name = names[std::uniform_int_distribution<int>(0, int(names.size()) - 1)(random)];
        // From 0.8 up to 1.3; a draw of 0.5 gives 1.05.
        v.stretch = 0.8 + 0.5 * unit(random);
        return v;
    }
    // The fallback also keeps the distribution from getting an upper bound of -1 when the list is
    // empty.
    v.name = voices.isEmpty() ? QStringLiteral("en-us")
                              : voices[std::uniform_int_distribution<int>(0, int(voices.size()) - 1)(random)];
    v.wordsPerMinute = speeds[std::uniform_int_distribution<int>(0, std::size(speeds) - 1)(random)];
    v.pitch = pitches[std::uniform_int_distribution<int>(0, std::size(pitches) - 1)(random)];
    return v;
}

std::optional<std::vector<float>> WakeSynthesizer::speak(const QString& text, const Voice& voice)
{
    int rate = 0;
    std::optional<std::vector<float>> samples;
    if (voice.engine == Voice::Engine::espeak) {
        samples = speakWithLibrary(text, voice, &rate);
    } else {
        // Each clip gets its own folder, so threads do not overwrite one another's clip.wav. It is
        // deleted at the end of this branch, after the file has been read into memory.
        QTemporaryDir folder;
        if (!folder.isValid())
            return std::nullopt;
        const QString path = folder.filePath(QStringLiteral("clip.wav"));
        if (!run(fliteProgram,
                {QStringLiteral("-voice"), voice.name, QStringLiteral("--setf"),
                    QStringLiteral("duration_stretch=%1").arg(voice.stretch, 0, 'f', 2), QStringLiteral("-t"), text,
                    QStringLiteral("-o"), path}))
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        samples = readWav(file.readAll(), &rate);
    }
    if (!samples)
        return std::nullopt;
    auto resampled = to16k(std::move(*samples), rate);
    if (!resampled)
        return std::nullopt;
    return trimmed(std::move(*resampled));
}

std::optional<std::vector<float>> WakeSynthesizer::readWav(const QByteArray& data, int* rate)
{
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return std::nullopt;
    int channels = 0;
    int bits = 0;
    qsizetype at = 12;
    // Walks the chunks, each with a 4-byte id and a 4-byte size before its body. Unknown ones are
    // skipped.
    while (at + 8 <= data.size()) {
        const QByteArray id = data.mid(at, 4);
        quint32 size = qFromLittleEndian<quint32>(data.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16 && body + 16 <= data.size()) {
            const auto format = qFromLittleEndian<quint16>(data.constData() + body);
            channels = qFromLittleEndian<quint16>(data.constData() + body + 2);
            *rate = int(qFromLittleEndian<quint32>(data.constData() + body + 4));
            bits = qFromLittleEndian<quint16>(data.constData() + body + 14);
            // Format 1 is plain PCM.
            if (format != 1)
                return std::nullopt;
        } else if (id == "data") {
            // The format chunk has to come before the data; if it has not been seen, channels is
            // still 0 and the file is refused.
            if (channels < 1 || bits != 16 || *rate <= 0)
                return std::nullopt;
            // A synthesiser writing to a pipe cannot go back to fill in the size: it leaves it at its maximum.
            const qsizetype available = data.size() - body;
            const qsizetype bytes = size > quint32(available) ? available : qsizetype(size);
            // Rounds down, so an incomplete last frame is dropped: 10 bytes in stereo make 2
            // frames.
            const qsizetype frames = bytes / (2 * channels);
            std::vector<float> out(std::size_t(frames), 0.0f);
            for (qsizetype f = 0; f < frames; ++f) {
                float sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += qFromLittleEndian<qint16>(data.constData() + body + (f * channels + c) * 2);
                // Channels are averaged into one without scaling to 1; the silence limit in
                // trimmed() counts on this range.
                out[std::size_t(f)] = sum / float(channels);
            }
            return out;
        }
        // Chunks are padded to an even length, so a body of 5 bytes moves on by 6.
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<std::vector<float>> WakeSynthesizer::trimmed(std::vector<float> samples)
{
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    // An empty clip has a peak of 0 and also ends here, so the searches below are sure to find a
    // loud sample.
    if (peak < 50)
        return std::nullopt;
    const float floor = peak * 0.02f;
    const auto loud = [floor](float v) { return std::fabs(v) > floor; };
    const auto first = std::size_t(std::find_if(samples.begin(), samples.end(), loud) - samples.begin());
    // One past the last loud sample, as the search runs backwards.
    const auto last = std::size_t(samples.rend() - std::find_if(samples.rbegin(), samples.rend(), loud));
    const std::size_t margin = 80;
    // Both ends are clamped, as the unsigned subtraction would wrap. In a clip of 9030 samples
    // with first 1000 and last 9000, samples 920 up to 9030 are kept.
    const std::size_t from = first > margin ? first - margin : 0;
    const std::size_t to = std::min(samples.size(), last + margin);
    return std::vector<float>(samples.begin() + from, samples.begin() + to);
}
