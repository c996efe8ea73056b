// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/linux/PulseAudioInput.h"

#include "ZorvikAudio/listening/linux/PulseDefaults.h"
#include "ZorvikAudio/listening/linux/SoundServer.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/ProcessEnd.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

#include <cstring>

namespace {

// How much audio the server hands over at a time. Every fragment wakes PulseAudio's client thread and the capture
// thread, and while the wake phrase listens that goes on all day: 100 ms is ten wakes a second (the library's own
// choice is 50 ms). A turn may lose at most that much of what was said just before its key came up.
constexpr double fragmentSeconds = 0.1;

} // namespace

// Everything that must live on the capture thread.
class PulseAudioInput::Capture {
public:
    explicit Capture(PulseAudioInput& owner)
        : owner(owner)
    {
    }

    ~Capture() { close(); }

    // Looks up the device and remembers it in `chosen`, which is the only place `open` takes it
    // from. `inputFormat()` therefore has to run before `start()`, and again after a `reset()`.
    AudioFormat resolve()
    {
        if (!SoundServer::seen()) {
            chosen = QAudioDevice();
            return {};
        }
        chosen = findDevice();
        if (chosen.isNull())
            return {};
        const QAudioFormat preferred = chosen.preferredFormat();
        return {double(preferred.sampleRate()), preferred.channelCount()};
    }

    std::optional<StartError> open()
    {
        // Ends a stream that is still open, so a second start replaces it instead of leaking it.
        close();
        if (chosen.isNull())
            return StartError {QStringLiteral("no input device")};
        const QAudioFormat preferred = chosen.preferredFormat();
        QAudioFormat format;
        format.setSampleRate(preferred.sampleRate());
        format.setChannelCount(preferred.channelCount());
        // Only the sample type departs from the preferred format: `read` copies the bytes straight
        // into floats. Rate and channel count stay as `resolve` reported them.
        format.setSampleFormat(QAudioFormat::Float);
        source = new QAudioSource(chosen, format, owner.captureQueue.context());
        // At 48 kHz stereo, 100 ms is 4800 frames of 8 bytes, or 38400 bytes.
        source->setBufferSize(qsizetype(format.bytesForDuration(qint64(fragmentSeconds * 1e6))));
        delivered = {double(format.sampleRate()), format.channelCount()};
        io = source->start();
        ProcessEnd::skipLibraryTeardown();
        if (!io || source->error() != QAudio::NoError) {
            // The text is built before `close()`, which deletes the source whose error it quotes.
            const QString description = QStringLiteral("could not open %1 (error %2)")
                                            .arg(QString::fromUtf8(chosen.id()))
                                            .arg(int(source->error()));
            close();
            return StartError {description};
        }
        runningId = chosen.id();
        // This can only be connected after `start()`, which creates the device the samples are
        // read from.
        QObject::connect(io, &QIODevice::readyRead, owner.captureQueue.context(), [this] { read(); });
        QObject::connect(
            source, &QAudioSource::stateChanged, owner.captureQueue.context(), [this](QAudio::State state) {
                // Handled after the signal: the source cannot be deleted inside its own emission.
                if (state == QAudio::StoppedState && source && source->error() != QAudio::NoError)
                    QMetaObject::invokeMethod(
                        owner.captureQueue.context(), [this] { failed(); }, Qt::QueuedConnection);
            });
        return std::nullopt;
    }

    void close()
    {
        if (source) {
            // Disconnecting before `stop()` keeps the state change that stopping causes from
            // reaching the handler set up in `open`.
            QObject::disconnect(source, nullptr, owner.captureQueue.context(), nullptr);
            source->stop();
            delete source;
        }
        source = nullptr;
        io = nullptr;
        // Drops the samples that did not fill a block, so the next stream's first buffer does not
        // begin with old audio.
        pending.clear();
        runningId.clear();
    }

    // Unlike `close`, this also drops the device, so `open` fails until `resolve` has chosen one
    // again.
    void forget()
    {
        close();
        chosen = QAudioDevice();
    }

private:
    // An explicitly chosen device that is not listed gives a null device rather than some other
    // microphone. The server is asked for its default only when no id was given, and that question
    // can block for as long as the query's timeout.
    QAudioDevice findDevice() const
    {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        QByteArray wanted;
        if (owner.deviceId)
            wanted = *owner.deviceId;
        else if (const auto defaults = PulseDefaults::query())
            wanted = defaults->source;
        for (const QAudioDevice& device : inputs)
            if (device.id() == wanted)
                return device;
        // With no explicit choice, any source beats none when the server cannot be asked.
        if (!owner.deviceId && wanted.isEmpty())
            return QMediaDevices::defaultAudioInput();
        return {};
    }

    void read()
    {
        if (!io)
            return;
        const QByteArray data = io->readAll();
        const std::size_t count = std::size_t(data.size()) / sizeof(float);
        if (count == 0)
            return;
        const std::size_t before = pending.size();
        // New samples go behind those left over from the last call, since what the server hands
        // over need not be a whole number of tap blocks.
        pending.resize(before + count);
        std::memcpy(pending.data() + before, data.constData(), count * sizeof(float));
        owner.deliver(pending, delivered);
    }

    // Runs from a queued call, so the stream may have been closed in the meantime; a null `source`
    // shows that and ends it here.
    void failed()
    {
        if (!source)
            return;
        // Logged before `close()`, which clears `runningId`.
        Log::write(QStringLiteral("[ZorvikAudio] microphone stream stopped (")
            + Log::escaped(QString::fromUtf8(runningId)) + QStringLiteral(")"));
        close();
        {
            // The lock is held for the flag alone, because `notifyConfigurationChange` takes the
            // same mutex and it is not recursive.
            std::lock_guard guard(owner.lock);
            owner.running = false;
        }
        owner.notifyConfigurationChange();
    }

    PulseAudioInput& owner;
    // Set by `resolve`, kept across `close` so that a stopped stream can be reopened, and cleared
    // by `forget`.
    QAudioDevice chosen;
    QAudioSource* source = nullptr;
    QIODevice* io = nullptr;
    QByteArray runningId;
    AudioFormat delivered;
    // Interleaved samples waiting for a full block; after each `deliver` less than one block
    // remains.
    std::vector<float> pending;
};

PulseAudioInput::PulseAudioInput(std::optional<QByteArray> deviceId)
    : deviceId(std::move(deviceId))
    , captureQueue(QStringLiteral("com.zorvik.audio.capture"))
{
    // Created on the capture thread, where its Qt objects are made, used and deleted.
    captureQueue.sync([this] { capture = new Capture(*this); });
    // A capture stream whose source vanished just falls silent, so the server's own events say when to rebuild.
    events = std::make_unique<PulseEvents>([this] { notifyConfigurationChange(); });
}

PulseAudioInput::~PulseAudioInput()
{
    // The events go first because their callback uses this object. The capture is then deleted on
    // its own thread, as its audio source belongs there.
    events.reset();
    captureQueue.sync([this] {
        delete capture;
        capture = nullptr;
    });
}

AudioFormat PulseAudioInput::inputFormat()
{
    AudioFormat format;
    captureQueue.sync([&] { format = capture->resolve(); });
    return format;
}

bool PulseAudioInput::soundServerAnswers()
{
    return SoundServer::answers();
}

void PulseAudioInput::installTap(quint32 frames, Tap newTap)
{
    std::lock_guard guard(lock);
    tap = std::make_shared<const Tap>(std::move(newTap));
    // At least one frame, because a block of zero samples would keep the loop in `deliver` from
    // ever ending.
    tapFrames = std::max<quint32>(frames, 1);
}

void PulseAudioInput::removeTap()
{
    std::lock_guard guard(lock);
    tap.reset();
}

void PulseAudioInput::prepare()
{
}

std::optional<AudioInput::StartError> PulseAudioInput::start()
{
    std::optional<StartError> failure;
    // The mutex is taken only after `sync` returns. The capture thread locks it too, in `deliver`
    // and `failed`, so holding it while waiting for that thread could deadlock.
    captureQueue.sync([&] { failure = capture->open(); });
    std::lock_guard guard(lock);
    running = !failure;
    return failure;
}

void PulseAudioInput::stop()
{
    // The chosen device is kept, so `start()` can follow directly; after `reset()` it cannot.
    captureQueue.sync([this] { capture->close(); });
    std::lock_guard guard(lock);
    running = false;
}

void PulseAudioInput::reset()
{
    captureQueue.sync([this] { capture->forget(); });
    std::lock_guard guard(lock);
    running = false;
}

bool PulseAudioInput::isRunning() const
{
    std::lock_guard guard(lock);
    return running;
}

void PulseAudioInput::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard guard(lock);
    configurationHandler = std::move(handler);
}

void PulseAudioInput::deliver(std::vector<float>& pending, AudioFormat format)
{
    std::shared_ptr<const Tap> current;
    quint32 frames = 0;
    {
        std::lock_guard guard(lock);
        // The shared pointer keeps the tap alive through this call even if `removeTap` runs
        // meanwhile, so a tap may still be called shortly after its removal.
        current = tap;
        frames = tapFrames;
    }
    const std::size_t block = std::size_t(frames) * std::size_t(std::max(format.channelCount, 1));
    std::size_t offset = 0;
    // With 1024 tap frames in stereo a block is 2048 floats. A 100 ms fragment at 48 kHz brings
    // 9600, which makes four blocks and leaves 1408 for the next call.
    while (pending.size() - offset >= block) {
        if (current && *current) {
            const AudioBuffer buffer(format,
                std::vector<float>(
                    pending.begin() + std::ptrdiff_t(offset), pending.begin() + std::ptrdiff_t(offset + block)));
            (*current)(buffer);
        }
        // Blocks are used up even without a tap, otherwise `pending` would grow for as long as
        // nobody listens.
        offset += block;
    }
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(offset));
}

void PulseAudioInput::notifyConfigurationChange()
{
    std::function<void()> handler;
    {
        std::lock_guard guard(lock);
        // Called on a copy outside the lock, so the handler may call `isRunning()` or replace
        // itself without deadlock.
        handler = configurationHandler;
    }
    if (handler)
        handler();
}
