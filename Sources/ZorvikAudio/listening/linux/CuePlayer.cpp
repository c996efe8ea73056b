// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/listening/linux/CuePlayer.h"

#include "ZorvikAudio/listening/CueSounds.h"
#include "ZorvikAudio/listening/linux/PulseDefaults.h"
#include "ZorvikAudio/listening/linux/SoundServer.h"
#include "ZorvikKit/ProcessEnd.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>

#include <optional>

namespace {

// Synthesises a named cue and plays it through a Qt audio sink on the queue's thread. `play` only
// posts the work; the job there makes the samples, picks the output device and starts a sink and
// buffer of its own for each cue. These two live until the sink goes idle or stops and a further
// `drainTime` has passed, and are then deleted by a timer on the same context.
constexpr auto drainTime = std::chrono::milliseconds(1000);

QAudioDevice outputDevice()
{
    if (!SoundServer::seen())
        return {};
    const QList<QAudioDevice> outputs = QMediaDevices::audioOutputs();
    // Matches the server's own default by id, and falls back to Qt's choice when the server gives
    // no answer or names a device Qt does not list.
    if (const auto defaults = PulseDefaults::query())
        for (const QAudioDevice& device : outputs)
            if (device.id() == defaults->sink)
                return device;
    return QMediaDevices::defaultAudioOutput();
}

} // namespace

CuePlayer::CuePlayer()
    : queue(QStringLiteral("com.zorvik.audio.cues"))
{
}

CuePlayer::~CuePlayer() = default;

CuePlayer& CuePlayer::shared()
{
    // Never destroyed: its thread may still be playing while the process exits.
    static auto* player = new CuePlayer;
    return *player;
}

void CuePlayer::play(const QString& soundName)
{
    queue.async([soundName, context = queue.context()] {
        const auto samples = CueSounds::samples(soundName);
        if (!samples)
            return;
        const QAudioDevice device = outputDevice();
        if (device.isNull())
            return;
        QAudioFormat format;
        format.setSampleRate(CueSounds::sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        auto* data = new QBuffer(context);
        // `setData` copies the bytes, which it must, since `samples` is gone when this job returns
        // while the sink goes on reading.
        data->setData(reinterpret_cast<const char*>(samples->data()), qsizetype(samples->size() * sizeof(qint16)));
        data->open(QIODevice::ReadOnly);
        auto* sink = new QAudioSink(device, format, context);
        QObject::connect(sink, &QAudioSink::stateChanged, context, [sink, data, context](QAudio::State state) {
            if (state != QAudio::IdleState && state != QAudio::StoppedState)
                return;
            // Disconnecting at the first idle or stopped state keeps a later state change from
            // scheduling a second deletion of the same objects.
            QObject::disconnect(sink, &QAudioSink::stateChanged, context, nullptr);
            // Idle means everything was handed to the server, not that it was heard: the stream stays open
            // until the server has played it.
            QTimer::singleShot(drainTime, context, [sink, data] {
                // The sink goes first because it reads from `data`.
                delete sink;
                delete data;
            });
        });
        sink->start(data);
        ProcessEnd::skipLibraryTeardown();
    });
}
