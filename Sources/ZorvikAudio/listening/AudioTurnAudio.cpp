// SPDX-License-Identifier: Apache-2.0

// The kept audio of a listening turn, its WAV, and the race between the brain's transcription and the
// recogniser's text.
#include "ZorvikAudio/Audio.h"

#include "ZorvikAudio/FutureDone.h"
#include "ZorvikAudio/Resampler.h"
#include "ZorvikKit/Env.h"

#include <QtConcurrent>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

constexpr double turnSampleRate = 16000;
// Seconds, used when the environment gives no usable number.
constexpr double defaultGrace = 0.7;

// The array reference admits only four-character literals; their terminating null is not written.
void putText(QByteArray& out, const char (&text)[5])
{
    out.append(text, 4);
}

// Lowest byte first, whatever the machine's own order: 16000 is 0x3E80 and becomes 80 3E 00 00.
void putUInt32(QByteArray& out, quint32 value)
{
    const char bytes[4]
        = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff), char((value >> 24) & 0xff)};
    out.append(bytes, 4);
}

void putUInt16(QByteArray& out, quint16 value)
{
    const char bytes[2] = {char(value & 0xff), char((value >> 8) & 0xff)};
    out.append(bytes, 2);
}

// strtod in the POSIX locale, whatever the user's locale says.
double parseWithCLocale(const char* text, char** end)
{
    // Created once, at the first call, and kept for the life of the process.
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(text, end, posix);
}

} // namespace

// Exchange returns the old flag, so one caller gets true and later ones get false, from whichever
// thread they come.
bool Audio::ResumeOnce::claim()
{
    std::lock_guard guard(lock);
    return !std::exchange(done, true);
}

// In seconds: two more than the mode's longest utterance, so that the cap lies beyond the turn's
// hard stop.
double Audio::keptAudioCap(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::wake:
        return maxUtterance + 2;
    case CaptureMode::tap:
        return manualMaxUtterance + 2;
    case CaptureMode::hold:
        break;
    }
    return holdMaxUtterance + 2;
}

void Audio::stash(const AudioBuffer& buffer, quint64 turn)
{
    // Copied before the lock is taken, so other threads do not wait for the allocation.
    auto copy = copyBuffer(buffer);
    if (!copy)
        return;
    auto kept = std::make_shared<const AudioBuffer>(std::move(*copy));
    const double rate = kept->format().sampleRate;
    std::lock_guard guard(lock);
    if (!isCapturing || turn != turnNumber)
        return;
    // The cap depends on the buffer's rate: 10 seconds at 48000 Hz would be 480000 frames. It is
    // bounded before the cast, because converting a double outside the integer's range is
    // undefined.
    const double frames = std::floor(keptAudioCap(captureMode) * rate);
    const quint32 cap = frames >= double(std::numeric_limits<quint32>::max()) ? std::numeric_limits<quint32>::max()
                                                                              : quint32(std::max(frames, 0.0));
    // Checked before adding: the buffer that crosses the cap is still kept.
    if (capturedFrames >= cap)
        return;
    // Added in 64 bits and held at the 32-bit maximum; a wrapped count would fall below the cap
    // again and let the audio grow on.
    capturedFrames = quint32(
        std::min<quint64>(quint64(capturedFrames) + kept->frameLength(), std::numeric_limits<quint32>::max()));
    capturedBuffers.push_back(std::move(kept));
}

std::optional<AudioBuffer> Audio::copyBuffer(const AudioBuffer& buffer)
{
    if (buffer.frameLength() == 0)
        return std::nullopt;
    return AudioBuffer(buffer.format(), buffer.samples());
}

std::vector<qint16> Audio::downsampleToMonoInt16(const BufferList& buffers, AudioFormat from, double rate)
{
    // Written as a negation so that a not-a-number rate is refused too.
    if (!from.isUsable() || !(rate > 0))
        return {};
    Resampler resampler(from.sampleRate, rate);
    if (!resampler.isValid())
        return {};
    quint64 inputFrames = 0;
    for (const auto& buffer : buffers)
        if (buffer)
            inputFrames += buffer->frameLength();
    std::vector<float> converted;
    // Only an estimate to spare reallocations: 48000 frames at 48 kHz reserve 16016 samples for 16
    // kHz. The real length is whatever the resampler appends.
    converted.reserve(std::size_t(double(inputFrames) * rate / from.sampleRate) + 16);
    for (const auto& buffer : buffers) {
        // A buffer in another format would be read as the wrong audio.
        if (!buffer || !(buffer->format() == from))
            continue;
        const std::vector<float> mono = buffer->mixedToMono();
        // One resampler takes the buffers in order as a single stream, and is finished only after
        // the last of them.
        resampler.process(mono.data(), mono.size(), converted);
    }
    resampler.finish(converted);
    std::vector<qint16> samples(converted.size());
    // Clamped before scaling, since a louder sample would not fit 16 bits: 1.5 becomes 32767 and
    // -1.5 becomes -32767.
    for (std::size_t i = 0; i < converted.size(); ++i)
        samples[i] = qint16(std::lround(std::clamp(converted[i], -1.0f, 1.0f) * 32767.0f));
    return samples;
}

QByteArray Audio::wavData(const std::vector<qint16>& samples, int sampleRate, int channels)
{
    constexpr quint64 headerSize = 44;
    const quint64 dataSize = 2 * quint64(samples.size());
    const quint64 byteRate = quint64(std::max(channels, 0)) * 2 * quint64(std::max(sampleRate, 0));
    // Refuses what the header's fields cannot hold. At most 32767 channels keeps the two-byte
    // block size within 16 bits (65534), and the data size leaves room for the 36 header bytes
    // added to it below.
    if (channels < 0 || channels > 0x7fff || sampleRate < 0 || byteRate > 0xffffffffULL
        || dataSize > 0xffffffffULL - 36)
        return {};
    QByteArray out;
    out.reserve(qsizetype(headerSize + dataSize));
    putText(out, "RIFF");
    // The RIFF size leaves out its own field and the tag before it: 44 header bytes less 8 is 36.
    putUInt32(out, quint32(36 + dataSize));
    putText(out, "WAVE");
    putText(out, "fmt ");
    // The format chunk is 16 bytes long; the 1 after it marks plain PCM, and the 16 that closes it
    // is the bits per sample.
    putUInt32(out, 16);
    putUInt16(out, 1);
    putUInt16(out, quint16(channels));
    putUInt32(out, quint32(sampleRate));
    putUInt32(out, quint32(byteRate));
    putUInt16(out, quint16(channels * 2));
    putUInt16(out, 16);
    putText(out, "data");
    putUInt32(out, quint32(dataSize));
    for (const qint16 sample : samples)
        putUInt16(out, quint16(sample));
    return out;
}

std::optional<QByteArray> Audio::whisperWAV(const BufferList& buffers)
{
    if (buffers.empty() || !buffers.front())
        return std::nullopt;
    // The first buffer's format stands for the whole turn; buffers in a different format are
    // skipped in the conversion.
    const std::vector<qint16> samples = downsampleToMonoInt16(buffers, buffers.front()->format(), turnSampleRate);
    if (samples.empty())
        return std::nullopt;
    QByteArray wav = wavData(samples, int(turnSampleRate), 1);
    if (wav.isEmpty())
        return std::nullopt;
    return wav;
}

double Audio::whisperGrace()
{
    const std::optional<QString> raw = Env::value(QStringLiteral("HALVO_WHISPER_GRACE"));
    if (!raw || raw->isEmpty())
        return defaultGrace;
    // The conversion would skip any leading white space, the vertical tab and form feed included.
    if (raw->front().isSpace())
        return defaultGrace;
    const QByteArray text = raw->toUtf8();
    char* end = nullptr;
    const double value = parseWithCLocale(text.constData(), &end);
    // The whole text must be a number: "0.5" is taken, while "0.5s" leaves a rest and gives the
    // default.
    if (end == text.constData() || end != text.constData() + text.size())
        return defaultGrace;
    // Negative values and not-a-number are no grace.
    return value >= 0 ? value : defaultGrace;
}

// Races the transcription against a timer. Both callbacks share one claim, so the promise is
// settled once and the loser returns without touching it. The timer is not cancelled when the text
// wins, and a transcription that loses still runs to its end.
QFuture<std::optional<QString>> Audio::whisperWithin(
    double grace, QFuture<std::optional<QString>> transcription, Clock& clock, QObject* timerContext)
{
    if (!(grace > 0))
        return QtFuture::makeReadyFuture(std::optional<QString>()); // the transcription runs on, unheard
    auto once = std::make_shared<ResumeOnce>();
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> answer = promise->future();
    whenFinished(std::move(transcription), [once, promise](std::optional<std::optional<QString>> text) {
        if (!once->claim())
            return;
        // No value at all and an empty answer both count as no transcript.
        promise->addResult(text ? *text : std::nullopt);
        promise->finish();
    });
    // An unbounded grace is capped far beyond any turn (see Clock::seconds): in effect, wait for the answer.
    clock.schedule(Clock::seconds(grace), timerContext, [once, promise] {
        if (!once->claim())
            return;
        promise->addResult(std::nullopt);
        promise->finish();
    });
    return answer;
}

// A transcription that is empty or blank loses to the recogniser's text. The winner is trimmed, so
// " open mail " gives "open mail", but the native text is returned as it is.
QString Audio::preferredTranscript(const std::optional<QString>& whisper, const QString& native)
{
    if (whisper) {
        const QString trimmed = whisper->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return native;
}

// Expects a promise that was already started, and settles it on both paths, with nothing when no
// WAV could be made. stopFeeding holds the matching future in pendingWhisper, where finish picks
// it up.
void Audio::startTranscription(
    std::shared_ptr<QPromise<std::optional<QString>>> whisper, TranscriptionProvider provider, BufferList kept)
{
    auto deliver = [whisper](std::optional<QString> text) {
        whisper->addResult(text);
        whisper->finish();
    };
    // The WAV is built on a worker thread. The synchronous continuation calls the provider on the
    // thread that completes that job, or on this one if it is already done.
    QtConcurrent::run([kept = std::move(kept)] {
        return whisperWAV(kept);
    }).then(QtFuture::Launch::Sync, [deliver, provider = std::move(provider)](std::optional<QByteArray> wav) {
        if (!wav) {
            deliver(std::nullopt);
            return;
        }
        whenFinished(provider(*wav),
            [deliver](std::optional<std::optional<QString>> text) { deliver(text ? *text : std::nullopt); });
    });
}

// Settles the turn's promise on one of three exclusive paths: a transcription already under way,
// one started here from the kept audio, or the recogniser's text alone. finish has taken the
// promise out of the shared state under the lock, so a turn gets here once.
void Audio::handOff(std::shared_ptr<QPromise<QString>> continuation, const QString& text,
    std::optional<QFuture<std::optional<QString>>> whisper, TranscriptionProvider provider, BufferList kept)
{
    auto settle = [continuation](const QString& value) {
        continuation->addResult(value);
        continuation->finish();
    };
    if (whisper) {
        // The grace counts from the finish; the transcription itself has been running since the feed ended.
        whenFinished(whisperWithin(whisperGrace(), std::move(*whisper), clock, timerQueue.context()),
            [settle, text](std::optional<std::optional<QString>> answer) {
                // A grace that ran out arrives as no answer, and the recogniser's text is used.
                settle(preferredTranscript(answer ? *answer : std::nullopt, text));
            });
        return;
    }
    if (provider && !kept.empty()) {
        // The recogniser ended the turn while it was still feeding: the brain's answer is awaited in full.
        QtConcurrent::run([kept = std::move(kept)] {
            return whisperWAV(kept);
        }).then(QtFuture::Launch::Sync, [settle, text, provider = std::move(provider)](std::optional<QByteArray> wav) {
            // Without a WAV the provider is not asked, but the turn must still be settled or its
            // caller would go on waiting.
            if (!wav) {
                settle(text);
                return;
            }
            whenFinished(provider(*wav), [settle, text](std::optional<std::optional<QString>> answer) {
                settle(preferredTranscript(answer ? *answer : std::nullopt, text));
            });
        });
        return;
    }
    // With no provider or no kept audio there is nothing to wait for, so the promise is settled
    // before this call returns.
    settle(text);
}
