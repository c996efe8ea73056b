// SPDX-License-Identifier: Apache-2.0

// The realtime session's audio: its own microphone engine streamed to the service, push-to-talk turns, and the
// service's voice played back. Every device, player and conversion call runs on the audio queue.

#include "ZorvikAudio/Audio.h"
#include "ZorvikAudio/FutureDone.h"
#include "ZorvikAudio/Permissions.h"
#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/listening/AudioInput.h"
#include "ZorvikAudio/listening/VoiceCue.h"
#include "ZorvikAudio/realtime/EchoCanceller.h"
#include "ZorvikAudio/realtime/RealtimePlayer.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikCatch/ZorvikCatchException.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

// Carries the session's sound both ways. Starting opens the microphone tap and then the player.
// Each tapped buffer hops to the audio queue, where it is resampled, narrowed to 16 bits and sent
// as base64, while the service's audio gathers in playbackTail until a batch is ready to resample
// and enqueue. The turn methods decide when microphone audio counts, and drop playback when the
// user speaks. Queued work carries the epoch it was made for and gives up once that epoch has
// passed. The lock guards the shared flags and is released before devices are touched or events
// sent.
QByteArray littleEndianBytes(const std::vector<qint16>& samples)
{
    // Two bytes a sample, low byte first whatever the machine's own order: 258 becomes the bytes
    // 2, 1.
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], out + 2 * i);
    return bytes;
}

} // namespace

// ── Starting and stopping the audio ─────────────────────────────────────────────────────────────────────────

void RealtimeVoice::authorizeAndStartAudio(quint64 myEpoch)
{
    const std::weak_ptr<RealtimeVoice> weak = weak_from_this();
    // The weak pointer lets the session go away while the user is still being asked. A request
    // that ends without an answer counts as a refusal.
    auto allowed = [weak, myEpoch](std::optional<bool> granted) {
        auto self = weak.lock();
        if (!self)
            return;
        if (granted.value_or(false))
            self->startAudio(myEpoch);
        else
            self->closed(QStringLiteral("microphone permission denied"), myEpoch);
    };
    // With no permissions object there is nobody to ask, so the start goes ahead at once.
    if (!permissions) {
        allowed(true);
        return;
    }
    whenFinished(permissions->requestRecordPermission(), std::move(allowed));
}

void RealtimeVoice::startAudio(quint64 myEpoch)
{
    audioQueue.async([weak = weak_from_this(), myEpoch] {
        if (auto self = weak.lock())
            self->performStartAudio(myEpoch, true);
    });
}

void RealtimeVoice::performStartAudio(quint64 myEpoch, bool allowAEC)
{
    {
        // The session may have been closed or restarted while this waited in the queue; then no
        // device may be opened for it.
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active)
            return;
    }

    // Echo cancellation is used only when the variable is exactly "1", and not on the second try,
    // which passes false.
    const bool wantsEchoCancellation = allowAEC && Env::value(QStringLiteral("HALVO_REALTIME_AEC")) == u"1";

    const AudioFormat tapFormat = input->inputFormat();
    const double reported = player->outputRate();
    // A player without a usable device may report 0. The fallback keeps the converter valid, so
    // the real cause comes out later as the error from player->start.
    const double outputRate = reported > 0 ? reported : fallbackPlaybackRate;
    auto converter = std::make_shared<Resampler>(serviceRate, outputRate);
    // Both converters are made and checked before a device is opened, so a bad format leaves
    // nothing to undo.
    auto microphone = tapFormat.isUsable() ? std::make_unique<Resampler>(tapFormat.sampleRate, serviceRate) : nullptr;
    if (!microphone || !microphone->isValid() || !converter->isValid()) {
        closed(QStringLiteral("audio format unavailable"), myEpoch);
        return;
    }
    // Failing to make the canceller leaves it off; the session goes on without it.
    echoCanceller = wantsEchoCancellation ? EchoCanceller::create(serviceRate, outputRate) : nullptr;
    micResampler = std::move(microphone);
    {
        std::lock_guard guard(lock);
        playbackConverter = converter;
        playbackRate = outputRate;
        playerAttached = true;
    }

    const std::weak_ptr<RealtimeVoice> weak = weak_from_this();
    std::exception_ptr raised;
    // Installing the tap can raise. The wrapper turns that into false and keeps the exception,
    // whose reason becomes the failure text below.
    const bool tapped = ZorvikCatchException(
        [&] {
            input->installTap(tapFrames, [weak, myEpoch](const AudioBuffer& buffer) {
                // The audio thread only copies and hops.
                auto copy = Audio::copyBuffer(buffer);
                if (!copy)
                    return;
                auto self = weak.lock();
                if (!self)
                    return;
                // The queued task holds only a weak pointer, so waiting buffers do not keep a
                // finished session alive.
                self->audioQueue.async([weak, kept = std::make_shared<const AudioBuffer>(std::move(*copy)), myEpoch] {
                    if (auto owner = weak.lock())
                        owner->pumpMic(kept, myEpoch);
                });
            });
        },
        &raised);

    std::optional<QString> failure;
    if (!tapped) {
        failure = exceptionReason(raised);
    } else {
        // The microphone starts first, so a player error can leave it running; the failure path
        // below stops it.
        input->prepare();
        if (const auto error = input->start())
            failure = error->description;
        else if (const auto playerError = player->start(outputRate))
            failure = *playerError;
    }

    if (!failure) {
        bool current = false;
        {
            // Opening devices takes time. If the session was closed meanwhile, its state must not
            // be overwritten with the resting one.
            std::lock_guard guard(lock);
            current = epoch == myEpoch && active;
        }
        if (current)
            setState(restingState());
        return;
    }

    if (input->isRunning())
        input->stop();
    if (echoCanceller) {
        Log::write(QStringLiteral("[ZorvikAudio] mic start failed with AEC (") + Log::escaped(*failure)
            + QStringLiteral(") \u2014 retrying without"));
        // The retry installs a tap again, so the old one has to go first. Removal is wrapped
        // because it may raise too, for instance when the tap was what failed.
        ZorvikCatchException([&] { input->removeTap(); });
        echoCanceller.reset();
        input->reset();
        // This goes one level deep at most: with allowAEC false no canceller is made, so a second
        // failure falls through to closed().
        performStartAudio(myEpoch, false);
        return;
    }
    closed(QStringLiteral("couldn't open the microphone: ") + *failure, myEpoch);
}

void RealtimeVoice::teardownAudio()
{
    // Going through the queue puts the teardown behind starts and buffers already waiting there,
    // so devices are not closed in the middle of them.
    audioQueue.async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->performTeardown();
    });
}

void RealtimeVoice::performTeardown()
{
    // The tap goes first so that no new buffers arrive while the rest is taken down. Buffers
    // already queued then find micResampler null and stop there.
    ZorvikCatchException([&] { input->removeTap(); });
    if (input->isRunning())
        input->stop();
    player->stop();
    echoCanceller.reset();
    micResampler.reset();
    std::lock_guard guard(lock);
    // With no converter, scheduleForPlayback returns before it stores or plays anything.
    playbackConverter.reset();
}

// ── Microphone ──────────────────────────────────────────────────────────────────────────────────────────────

void RealtimeVoice::pumpMic(const std::shared_ptr<const AudioBuffer>& buffer, quint64 myEpoch)
{
    {
        // A cheap first check that spares the conversion. In manual mode, sound picked up between
        // turns is thrown away here.
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active || (manualTurns && !userTurnOpen))
            return;
    }
    if (!micResampler)
        return;

    // One resampler for the whole stream, so that buffer boundaries leave no seams in the audio.
    const std::vector<float> mono = buffer->mixedToMono();
    std::vector<float> converted;
    // The reserve follows the rate ratio with a little to spare: 480 samples at 48 kHz, for a
    // service rate of 24 kHz, reserve 240 + 16 = 256.
    converted.reserve(std::size_t(double(mono.size()) * serviceRate / buffer->format().sampleRate) + 16);
    micResampler->process(mono.data(), mono.size(), converted);
    std::vector<qint16> samples(converted.size());
    // Clamping comes before scaling, since a louder sample would not fit 16 bits: 1.2 is held at
    // 1.0 and gives 32767, 0.5 gives 16384 and -1.0 gives -32767.
    for (std::size_t i = 0; i < converted.size(); ++i)
        samples[i] = qint16(std::lround(std::clamp(converted[i], -1.0f, 1.0f) * 32767.0f));
    if (echoCanceller)
        samples = echoCanceller->capture(samples);
    // Resampling or echo cancellation may yield nothing for this buffer; no empty event is sent.
    if (samples.empty())
        return;

    {
        // The turn or session may have ended during the conversion, so both are checked again.
        // Counting here, after the check, makes turnSamples the amount passed on for this turn,
        // which closeUserTurn measures.
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active)
            return;
        if (manualTurns) {
            if (!userTurnOpen)
                return;
            turnSamples += qint64(samples.size());
        }
    }
    send({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
             {QStringLiteral("audio"), QString::fromLatin1(littleEndianBytes(samples).toBase64())}},
        myEpoch);
}

// ── Push-to-talk turns ──────────────────────────────────────────────────────────────────────────────────────

void RealtimeVoice::beginUserTurn()
{
    // These are copied out under the lock so that the sends below can run without holding it.
    bool wasManual = false;
    bool responding = false;
    quint64 myEpoch = 0;
    quint64 turn = 0;
    QString voice;
    QString context;
    {
        std::lock_guard guard(lock);
        // A repeated key-down during an open turn changes nothing.
        if (!active || userTurnOpen)
            return;
        wasManual = std::exchange(manualTurns, true);
        userTurnOpen = true;
        turnSamples = 0;
        // The number tells this turn from later ones in the same session, which the epoch alone
        // cannot do.
        turn = ++userTurnNumber;
        myEpoch = epoch;
        responding = responseActive;
        voice = sessionVoice;
        context = sessionContext;
    }
    // The service's own voice detection would fight the key; from now on this session uses manual turns.
    if (!wasManual)
        send(sessionUpdate(voice, assistantName(), true, context), myEpoch);
    // The user is talking over the answer: what is queued here is dropped first, then the service
    // is told to stop producing more.
    clearPlayback(myEpoch);
    if (responding)
        send(bareEvent("response.cancel"), myEpoch);
    // Sound the service collected before the key went down must not become part of this turn.
    send(bareEvent("input_audio_buffer.clear"), myEpoch);
    setState(QStringLiteral("listening"));
    VoiceCue::micOpen();
    armStuckTurnWatchdog(myEpoch, turn);
}

void RealtimeVoice::endUserTurn()
{
    // A key-up closes whichever turn is open, so it names none.
    closeUserTurn(std::nullopt);
}

void RealtimeVoice::closeUserTurn(std::optional<quint64> onlyTurn)
{
    qint64 samples = 0;
    quint64 myEpoch = 0;
    {
        std::lock_guard guard(lock);
        if (!active || !manualTurns || !userTurnOpen)
            return;
        // The watchdog names its turn. If turn 3 armed it and turn 4 is open by now, 3 differs
        // from 4 and the newer turn goes on.
        if (onlyTurn && *onlyTurn != userTurnNumber)
            return;
        userTurnOpen = false;
        // The count is taken and zeroed in the same locked step that closes the turn, so a second
        // close finds no open turn and commits nothing.
        samples = std::exchange(turnSamples, 0);
        myEpoch = epoch;
    }

    // A turn this short, such as a brief tap of the key, is discarded at the service instead of
    // committed, and no answer is requested.
    if (samples < minimumTurnSamples) {
        send(bareEvent("input_audio_buffer.clear"), myEpoch);
        setState(QStringLiteral("idle"));
        return;
    }

    send(bareEvent("input_audio_buffer.commit"), myEpoch);
    VoiceCue::sent();
    bool owed = false;
    {
        std::lock_guard guard(lock);
        // The answer cannot start while the service is still answering; it goes out when that response ends.
        owed = responseActive;
        if (owed)
            pendingCreate = true;
    }
    if (!owed)
        send(bareEvent("response.create"), myEpoch);
    setState(QStringLiteral("thinking"));
}

void RealtimeVoice::armStuckTurnWatchdog(quint64 myEpoch, quint64 turn)
{
    // The timer is not cancelled when the turn ends. It wakes later and finds that the epoch or
    // turn number has moved on, or that no turn is open.
    audioQueue.after(stuckTurnLimit, [weak = weak_from_this(), myEpoch, turn] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard guard(self->lock);
            if (self->epoch != myEpoch || !self->active || !self->userTurnOpen || self->userTurnNumber != turn)
                return;
        }
        Log::write(QStringLiteral("[realtime] user turn exceeded 120s \u2014 closing it (a key-up was probably "
                                  "swallowed)"));
        // Checked again as the turn closes, so a key-up and a new key-down in between are never cut short.
        self->closeUserTurn(turn);
    });
}

// ── Playback ────────────────────────────────────────────────────────────────────────────────────────────────

void RealtimeVoice::scheduleForPlayback(const QByteArray& data, quint64 myEpoch, bool flush)
{
    QByteArray chunk;
    std::shared_ptr<Resampler> converter;
    {
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active || !playbackConverter || !playbackRate)
            return;
        playbackTail.append(data);
        // Small pieces wait in playbackTail until a batch is full. A flush lowers the threshold to
        // one sample, so that the end of an answer is not left behind.
        if (playbackTail.size() < (flush ? 2 : playbackBatchBytes))
            return;
        // Whole samples only; an odd last byte waits for its partner.
        const qsizetype take = playbackTail.size() & ~qsizetype(1);
        // With 7 bytes on a flush, take is 6: three samples are played and one byte stays in the
        // tail.
        chunk = playbackTail.first(take);
        playbackTail.remove(0, take);
        // The shared pointer keeps this converter alive even if the member is replaced or reset
        // once the lock is released.
        converter = playbackConverter;
    }

    const qsizetype frames = chunk.size() / 2;
    std::vector<float> samples(std::size_t(frames), 0.0f);
    const auto* bytes = reinterpret_cast<const uchar*>(chunk.constData());
    // Dividing by 32768 maps -32768 to exactly -1.0 and keeps 32767 just below 1.0.
    for (qsizetype i = 0; i < frames; ++i)
        samples[std::size_t(i)] = float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32768.0f;
    std::vector<float> converted;
    converted.reserve(std::size_t(double(frames) * *playbackRate / serviceRate) + 64);
    converter->process(samples.data(), samples.size(), converted);
    if (converted.empty())
        return;

    {
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active)
            return;
    }
    // Converted audio is dropped, not kept for later, unless both microphone and player are
    // running.
    if (input->isRunning() && player->isPlaying())
        player->enqueue(std::move(converted));
}

void RealtimeVoice::clearPlayback(quint64 myEpoch)
{
    audioQueue.async([weak = weak_from_this(), myEpoch] {
        if (auto self = weak.lock())
            self->performClearPlayback(myEpoch);
    });
}

void RealtimeVoice::performClearPlayback(quint64 myEpoch)
{
    bool attached = false;
    {
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active)
            return;
        // This also discards a lone odd byte, which would otherwise pair with the first byte of
        // the next answer and garble its samples.
        playbackTail.clear();
        // A fresh converter: the old one still holds the tail of the audio being dropped.
        if (playbackConverter && playbackRate)
            playbackConverter = std::make_shared<Resampler>(serviceRate, *playbackRate);
        attached = playerAttached;
    }
    if (attached && input->isRunning())
        player->flush();
    // The playback it was to be compared with has been dropped, so the canceller's reference goes
    // too.
    if (echoCanceller)
        echoCanceller->clearReference();
}
