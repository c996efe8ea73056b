// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/RealtimeRig.h"

#include "ZorvikAudio/listening/AudioBuffer.h"
#include "ZorvikAudio/listening/VoiceCue.h"
#include "ZorvikAudio/speech/Mouth.h"

#include <QJsonDocument>
#include <QTest>
#include <QtEndian>

// Assembles a realtime voice from fakes, points it at a fake server and records what the voice
// reports. The callbacks share ownership of these records rather than pointing at the rig, and
// take the lock because they may run on the voice's threads. The cue sink and the Mouth are shared
// by the whole process, so the constructor sets them up and the destructor resets them. A test
// usually calls open, feeds audio, waits for server events and then reads the records.
struct RealtimeRig::Records {
    mutable std::mutex lock;
    QStringList states;
    QStringList captions;
    QStringList closed;
    QList<TurnLog> turnLogs;
    QStringList cues;
};

RealtimeRig::RealtimeRig(FakeRealtimeServer::Mode mode, std::shared_ptr<Permissions> permissions)
    : server(mode)
    , records(std::make_shared<Records>())
{
    // The Mouth outlives a single rig, so state left by an earlier test would otherwise carry over
    // into this one.
    Mouth::shared().resetForTesting();
    VoiceCue::setSink([records = records](const QString& name) {
        std::lock_guard guard(records->lock);
        records->cues.append(name);
    });

    auto microphone = std::make_unique<FakeAudioInput>(clock);
    microphone->setFormat({24000, 1});
    // Taken before the move below gives the microphone to the voice. This pointer and player are
    // valid only while the voice lives.
    input = microphone.get();
    auto speaker = std::make_unique<FakeRealtimePlayer>();
    player = speaker.get();
    // fakePermissions is set only on this path; it stays null when the caller passes permissions
    // of its own.
    if (!permissions) {
        fakePermissions = std::make_shared<FakePermissions>();
        permissions = fakePermissions;
    }
    voice = RealtimeVoice::create({std::move(microphone), std::move(speaker), std::move(permissions)}, clock);

    // This callback and the three below capture the records and nothing else. The destructor
    // relies on that: it reads the use count to learn when the voice has gone.
    voice->setOnState([records = records](const QString& state) {
        std::lock_guard guard(records->lock);
        records->states.append(state);
    });
    voice->setOnCaption([records = records](const QString& text) {
        std::lock_guard guard(records->lock);
        records->captions.append(text);
    });
    voice->setOnClosed([records = records](const QString& reason) {
        std::lock_guard guard(records->lock);
        records->closed.append(reason);
    });
    voice->setOnTurnLog([records = records](const QString& heard, const QString& said, const QString& tool) {
        std::lock_guard guard(records->lock);
        records->turnLogs.append({heard, said, tool});
    });
}

RealtimeRig::~RealtimeRig()
{
    // The cue sink holds a reference to the records too, so it must go before the wait below, or
    // the count would never reach 1.
    VoiceCue::resetSink();
    // When a closure on one of the voice's threads holds the last reference, the voice is deleted later, on this
    // thread, and it uses the clock until then. Its callbacks hold the only other references to the records.
    voice.reset();
    // qWaitFor processes events, which a deletion deferred to this thread needs. On a timeout the
    // run aborts, because the clock is a member and would otherwise be destroyed under a living
    // voice.
    if (!QTest::qWaitFor([this] { return records.use_count() == 1; }, 5000))
        qFatal("The realtime voice outlived its rig.");
    Mouth::shared().resetForTesting();
}

QJsonObject RealtimeRig::json(const char* text)
{
    // Every single quote is replaced, so a value in the text cannot contain an apostrophe.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text).replace('\'', '"'));
    if (!document.isObject())
        qFatal("not a JSON object: %s", text);
    return document.object();
}

QJsonObject RealtimeRig::audioDelta(int bytes, qint16 value)
{
    QByteArray audio(bytes, Qt::Uninitialized);
    // Writes whole samples only. With 5 bytes the loop fills bytes 0 to 3, and byte 4 then gets
    // the low byte of the value.
    for (int i = 0; i + 1 < bytes; i += 2)
        qToLittleEndian(value, reinterpret_cast<uchar*>(audio.data()) + i);
    if (bytes % 2)
        audio[bytes - 1] = char(value & 0xff);
    return {{QStringLiteral("type"), QStringLiteral("response.output_audio.delta")},
        {QStringLiteral("delta"), QString::fromLatin1(audio.toBase64())}};
}

RealtimeVoice::Ticket RealtimeRig::ticket() const
{
    return {server.url(), QStringLiteral("ek_test_token"), QStringLiteral("gpt-realtime"), QStringLiteral("marin"),
        QString()};
}

bool RealtimeRig::open(bool manualTurns)
{
    // These three are taken before the start, so that a second open on the same rig waits for its
    // own session and is not satisfied by what the previous one left behind.
    const qsizetype statesBefore = states().size();
    const int configurationsBefore = server.count("session.update");
    const int connectionsBefore = server.connectionCount();
    voice->start(ticket(), manualTurns);
    // The state that shows the session is running depends on who ends the turns: idle with manual
    // turns, listening otherwise.
    const QString running = manualTurns ? QStringLiteral("idle") : QStringLiteral("listening");
    return QTest::qWaitFor(
        [&] {
            return states().mid(statesBefore).contains(running) && server.count("session.update") > configurationsBefore
                && server.connectionCount() > connectionsBefore;
        },
        5000);
}

bool RealtimeRig::feed(int frames, float amplitude)
{
    // Every sample has the same value, so this is a constant level and not a tone. 2400 frames
    // make 100 ms.
    return input->deliver(AudioBuffer({24000, 1}, std::vector<float>(std::size_t(frames), amplitude)));
}

bool RealtimeRig::waitFor(const QString& type, int count)
{
    return QTest::qWaitFor([&] { return server.count(type) >= count; }, 5000);
}

QStringList RealtimeRig::states() const
{
    std::lock_guard guard(records->lock);
    return records->states;
}

QStringList RealtimeRig::captions() const
{
    std::lock_guard guard(records->lock);
    return records->captions;
}

QStringList RealtimeRig::closedReasons() const
{
    std::lock_guard guard(records->lock);
    return records->closed;
}

QList<RealtimeRig::TurnLog> RealtimeRig::turnLogs() const
{
    std::lock_guard guard(records->lock);
    return records->turnLogs;
}

QStringList RealtimeRig::cues() const
{
    std::lock_guard guard(records->lock);
    return records->cues;
}

void RealtimeRig::clearRecords()
{
    // Clears the rig's records only. The server's event counts are not touched, so the counts
    // given to waitFor must still include earlier events.
    std::lock_guard guard(records->lock);
    records->states.clear();
    records->captions.clear();
    records->closed.clear();
    records->turnLogs.clear();
    records->cues.clear();
}
