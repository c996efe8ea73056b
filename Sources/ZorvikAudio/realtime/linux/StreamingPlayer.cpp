// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/linux/StreamingPlayer.h"

#include "ZorvikAudio/listening/linux/PulseDefaults.h"
#include "ZorvikAudio/listening/linux/SoundServer.h"
#include "ZorvikKit/ProcessEnd.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QTimer>

namespace {

// How much the sink holds ahead of the speaker: enough to ride out a busy moment, little enough that a
// barge-in is heard at once.
constexpr double sinkSeconds = 0.1;
constexpr int pumpIntervalMs = 10;

QAudioDevice findOutput(const std::optional<QByteArray>& deviceId)
{
    // Without a sound server the devices are not even listed; callers get a null device and must
    // check for it.
    if (!SoundServer::seen())
        return {};
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    QByteArray wanted;
    if (deviceId)
        wanted = *deviceId;
    else if (const auto defaults = PulseDefaults::query())
        wanted = defaults->sink;
    for (const QAudioDevice& device : outputs)
        if (device.id() == wanted)
            return device;
    // The system's own default is used only when no device was asked for and the server named
    // none. A chosen device that is missing gives a null device, not another speaker.
    if (!deviceId && wanted.isEmpty())
        return QMediaDevices::defaultAudioOutput();
    return {};
}

} // namespace

StreamingPlayer::StreamingPlayer(std::optional<QByteArray> deviceId)
    : deviceId(std::move(deviceId))
{
}

StreamingPlayer::~StreamingPlayer()
{
    close();
}

double StreamingPlayer::outputRate()
{
    const QAudioDevice device = findOutput(deviceId);
    return device.isNull() ? 0 : double(device.preferredFormat().sampleRate());
}

std::optional<QString> StreamingPlayer::start(double sampleRate)
{
    // Starting again is allowed: the old stream and its queued samples go first, since those were
    // made for the previous rate.
    close();
    ring.clear();
    rate = sampleRate;
    return open();
}

std::optional<QString> StreamingPlayer::open()
{
    const QAudioDevice device = findOutput(deviceId);
    if (device.isNull())
        return QStringLiteral("no output device");
    QAudioFormat format;
    format.setSampleRate(int(rate));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        return QStringLiteral("%1 cannot play %2 Hz").arg(QString::fromUtf8(device.id())).arg(int(rate));
    sink = new QAudioSink(device, format);
    // At 48000 Hz, mono float, a tenth of a second is 4800 samples or 19200 bytes.
    sink->setBufferSize(int(format.bytesForDuration(qint64(sinkSeconds * 1e6))));
    io = sink->start();
    ProcessEnd::skipLibraryTeardown();
    if (!io || sink->error() != QAudio::NoError) {
        const QString description = QStringLiteral("could not open %1 (error %2)")
                                        .arg(QString::fromUtf8(device.id()))
                                        .arg(int(sink->error()));
        // The description is built before this call, because close() deletes the sink whose error
        // it reports.
        close();
        return description;
    }
    // The timer is created stopped; feed() starts it once samples are left waiting.
    pump = new QTimer;
    pump->setTimerType(Qt::PreciseTimer);
    pump->setInterval(pumpIntervalMs);
    // The timer is also the connection's context, so deleting it in close() ends the callbacks.
    QObject::connect(pump, &QTimer::timeout, pump, [this] { feed(); });
    return std::nullopt;
}

void StreamingPlayer::close()
{
    // The timer goes before the sink, so no tick can reach a deleted sink. The io device comes
    // from the sink and is only forgotten here, not deleted. Calling this with nothing open does
    // no harm.
    delete pump;
    pump = nullptr;
    if (sink) {
        sink->stop();
        delete sink;
    }
    sink = nullptr;
    io = nullptr;
}

void StreamingPlayer::stop()
{
    close();
    ring.clear();
}

bool StreamingPlayer::isPlaying() const
{
    return sink != nullptr;
}

void StreamingPlayer::enqueue(std::vector<float> samples)
{
    if (!sink)
        return;
    // Feeding at once, without waiting for the next tick, starts the sound sooner and sets the
    // timer going if some samples did not fit.
    ring.push(samples.data(), samples.size());
    feed();
}

void StreamingPlayer::flush()
{
    ring.clear();
    if (!sink)
        return;
    // A new stream drops what the old one still holds on the server, so barge-in silences at once.
    close();
    // The stream reopens at the stored rate, ready for the next samples. If that fails, the sink
    // stays null and isPlaying() reports false.
    open();
}

void StreamingPlayer::setPlayedHandler(PlayedHandler handler)
{
    played = std::move(handler);
}

void StreamingPlayer::feed()
{
    if (!sink || !io)
        return;
    // Free space is counted in bytes and the ring in samples: 1920 free bytes take 480 floats. A
    // negative answer is treated as no room, as it would turn into a huge unsigned number.
    const auto room = std::size_t(std::max<qsizetype>(sink->bytesFree(), 0)) / sizeof(float);
    if (ring.pop(block, room) > 0) {
        io->write(reinterpret_cast<const char*>(block.data()), qint64(block.size() * sizeof(float)));
        // The handler sees the block taken from the ring as it is handed to the sink, which is
        // ahead of when it is heard.
        if (played)
            played(block.data(), block.size());
    }
    // The pump runs only while something waits for room.
    if (ring.empty())
        pump->stop();
    else if (!pump->isActive())
        pump->start();
}
