// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/linux/SinkClipOutput.h"

#include "ZorvikAudio/listening/linux/SoundServer.h"
#include "ZorvikAudio/speech/linux/SoundFile.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/ProcessEnd.h"
#include "ZorvikKit/SerialQueue.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>

#include <mutex>

namespace {

// The decoder as the sink's pull source, living on the output's thread.
class SoundDevice final : public QIODevice {
public:
    SoundDevice(std::unique_ptr<SoundFile> sound, QObject* parent)
        : QIODevice(parent)
        , sound(std::move(sound))
    {
        open(QIODevice::ReadOnly);
    }

    // Samples leave the decoder once and in order, so the device must not be treated as seekable.
    bool isSequential() const override { return true; }
    // Unknown ahead of decoding: one block while the file is not exhausted.
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + (sound->atEnd() ? 0 : 4096); }

protected:
    // Returns 0 once the decoder is exhausted; the sink then runs dry and turns idle, which is how
    // begin() learns that the clip is ending.
    qint64 readData(char* data, qint64 maxSize) override { return sound->read(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::unique_ptr<SoundFile> sound;
};

} // namespace

// Held strongly by the SinkClipOutput, while players keep weak pointers and lock them per call. A
// player may therefore outlive the output: its play() then returns false and its stop() has no
// sink job to queue.
struct SinkClipOutput::Thread {
    SerialQueue queue {QStringLiteral("com.zorvik.audio.clips")};
    std::function<std::optional<QByteArray>()> device;

    QAudioDevice outputDevice() const
    {
        // The null device returned here makes begin() end the clip at once, before Qt is asked for
        // any device.
        if (!SoundServer::seen())
            return {};
        if (const auto id = device ? device() : std::nullopt)
            for (const QAudioDevice& candidate : QMediaDevices::audioOutputs())
                if (candidate.id() == *id)
                    return candidate;
        return QMediaDevices::defaultAudioOutput();
    }
};

// A one-shot player: its phase moves from ready to playing to over and never back. The work on the
// output's thread uses the shared State rather than the Player, so a queued job stays valid after
// the Player is destroyed.
class SinkClipOutput::Player final : public ClipPlayer {
public:
    Player(std::unique_ptr<SoundFile> sound, Finished finished, std::weak_ptr<Thread> thread)
        : state(std::make_shared<State>())
        , thread(std::move(thread))
    {
        state->sound = std::move(sound);
        state->finished = std::move(finished);
        state->owner = this;
    }

    ~Player() override { stop(); }

    bool play() override
    {
        auto output = thread.lock();
        {
            std::lock_guard guard(state->lock);
            // A second play(), or one after stop(), is refused here.
            if (state->phase != Phase::ready || !output)
                return false;
            state->phase = Phase::playing;
        }
        // True from play() means that the start was queued, not that sound came out; a later
        // failure is reported through the finished callback. The weak pointer keeps a waiting job
        // from prolonging the life of the queue it waits in.
        output->queue.async([state = state, output = std::weak_ptr<Thread>(output)] {
            if (auto alive = output.lock())
                begin(state, *alive);
        });
        return true;
    }

    void stop() override
    {
        {
            std::lock_guard guard(state->lock);
            // Done before the sink is closed: a begin() still in the queue then returns at its
            // phase check, and end() has no callback left to report to unless it had already taken
            // it.
            state->phase = Phase::over;
            state->finished = nullptr;
        }
        // The sink lives on the output's thread, so it is closed there; the captured State
        // outlasts the Player when this runs from the destructor.
        if (auto output = thread.lock())
            output->queue.async([state = state] { closeSink(*state); });
    }

    bool isPlaying() const override
    {
        std::lock_guard guard(state->lock);
        return state->phase == Phase::playing;
    }

private:
    enum class Phase { ready, playing, over };

    struct State {
        std::mutex lock;
        Phase phase = Phase::ready;
        Finished finished;
        ClipPlayer* owner = nullptr; // for identity only; may be gone by the time the end is reported
        std::unique_ptr<SoundFile> sound;
        // The output's thread only.
        QAudioSink* sink = nullptr;
        QElapsedTimer sinceStart;
    };

    // On the output's thread.
    static void begin(const std::shared_ptr<State>& state, Thread& output)
    {
        std::unique_ptr<SoundFile> sound;
        {
            std::lock_guard guard(state->lock);
            if (state->phase != Phase::playing)
                return;
            sound = std::move(state->sound);
        }
        const QAudioDevice device = output.outputDevice();
        // play() has already returned true by now, so a missing device must still reach the caller
        // as an end.
        if (!sound || device.isNull()) {
            end(state);
            return;
        }
        QAudioFormat format;
        format.setSampleRate(sound->sampleRate());
        format.setChannelCount(sound->channelCount());
        format.setSampleFormat(QAudioFormat::Int16);
        const double duration = sound->duration();
        // The sink is the parent of the source, which owns the decoder, so deleting the sink frees
        // all three.
        auto* sink = new QAudioSink(device, format, output.queue.context());
        auto* source = new SoundDevice(std::move(sound), sink);
        state->sink = sink;
        QObject::connect(sink, &QAudioSink::stateChanged, sink, [state, sink, duration](QAudio::State now) {
            // closeSink() clears the pointer first, so a state change that comes after it is
            // ignored.
            if (state->sink != sink)
                return;
            if (now == QAudio::IdleState) {
                // Idle means the last samples went to the server, which may still be playing them.
                const qint64 left = qint64(duration * 1000) - state->sinceStart.elapsed();
                // A 3 s clip that turns idle 2.8 s after the start waits another 200 ms. A file of
                // unknown length has duration 0, so it ends at once. With the sink as context, the
                // timer's callback is dropped if the sink is deleted first.
                if (left > 0)
                    QTimer::singleShot(left, sink, [state] { end(state); });
                else
                    end(state);
            } else if (now == QAudio::StoppedState && sink->error() != QAudio::NoError) {
                end(state);
            }
        });
        state->sinceStart.start();
        sink->start(source);
        ProcessEnd::skipLibraryTeardown();
        // An underrun means that the source ran short of data, not that the device failed, so it
        // does not end the clip. If the handler above has already ended it, this second end()
        // finds the phase over and reports nothing.
        if (sink->error() != QAudio::NoError && sink->error() != QAudio::UnderrunError)
            end(state);
    }

    static void closeSink(State& state)
    {
        // Clearing the pointer makes a second call harmless, and disconnecting keeps stop() from
        // re-entering the state handler. Deletion is deferred because this can run inside one of
        // the sink's own signals.
        if (QAudioSink* sink = std::exchange(state.sink, nullptr)) {
            QObject::disconnect(sink, nullptr, nullptr, nullptr);
            sink->stop();
            sink->deleteLater();
        }
    }

    // On the output's thread: the clip is over, played or failed.
    static void end(const std::shared_ptr<State>& state)
    {
        closeSink(*state);
        Finished finished;
        ClipPlayer* owner = nullptr;
        {
            std::lock_guard guard(state->lock);
            if (state->phase != Phase::playing)
                return;
            state->phase = Phase::over;
            // Taken out under the lock but called after it is released, so the callback can use
            // stop() or isPlaying() on the player without deadlock.
            finished = std::exchange(state->finished, nullptr);
            owner = state->owner;
        }
        if (finished)
            finished(owner);
    }

    std::shared_ptr<State> state;
    std::weak_ptr<Thread> thread;
};

// The last reference can be the temporary one a job on the queue holds while begin() runs, which
// is why the deleter has to check which thread it is on.
SinkClipOutput::SinkClipOutput(std::function<std::optional<QByteArray>()> device)
    : thread(new Thread, [](Thread* doomed) {
        // A queue cannot wind itself down from its own thread.
        if (doomed->queue.isCurrent())
            Main::post([doomed] { delete doomed; });
        else
            delete doomed;
    })
{
    thread->device = std::move(device);
}

SinkClipOutput::~SinkClipOutput() = default;

std::shared_ptr<ClipPlayer> SinkClipOutput::makePlayer(const QByteArray& bytes, Finished finished)
{
    // Undecodable bytes give a null player here, on the caller's thread, before anything is
    // queued.
    auto sound = SoundFile::open(bytes);
    if (!sound)
        return nullptr;
    return std::make_shared<Player>(std::move(sound), std::move(finished), thread);
}
