// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "Support/Audio/FakeAudioInput.h"
#include "Support/Audio/FakePermissions.h"
#include "Support/Audio/FakeRealtimePlayer.h"
#include "Support/Audio/FakeRealtimeServer.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"
#include "ZorvikKit/ManualClock.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

// A realtime session on fakes (microphone, speaker, permission) and a ManualClock, talking to a fake realtime
// server, with every state, caption, closing reason, turn-log line and cue recorded. The microphone delivers
// 24 kHz mono and the speaker plays at 24 kHz, so sample counts pass through unchanged.
class RealtimeRig {
public:
    struct TurnLog {
        QString heard;
        QString said;
        QString tool;
        bool operator==(const TurnLog&) const = default;
    };

    explicit RealtimeRig(FakeRealtimeServer::Mode mode = FakeRealtimeServer::Mode::answer,
        std::shared_ptr<Permissions> permissions = nullptr);
    ~RealtimeRig();

    ManualClock clock;
    FakeRealtimeServer server;
    FakeAudioInput* input = nullptr; // owned by the voice
    FakeRealtimePlayer* player = nullptr; // owned by the voice
    std::shared_ptr<FakePermissions> fakePermissions;
    std::shared_ptr<RealtimeVoice> voice;

    // A JSON object written with single quotes for double ones ("{'type':'response.done'}").
    static QJsonObject json(const char* text);
    // A server audio event carrying `bytes` bytes of 16-bit samples of `value`, plus an odd byte when asked.
    static QJsonObject audioDelta(int bytes, qint16 value = 1000);

    RealtimeVoice::Ticket ticket() const;
    // Starts a session and waits until its audio runs and the server has its configuration; false after 5 s.
    bool open(bool manualTurns);

    // Plays `frames` frames of 24 kHz mono through the session's microphone tap, as the audio thread would.
    bool feed(int frames, float amplitude = 0.25f);
    // Waits until the server has received `count` events of `type` in all; false after 5 s.
    bool waitFor(const QString& type, int count = 1);

    QStringList states() const;
    QStringList captions() const;
    QStringList closedReasons() const;
    QList<TurnLog> turnLogs() const;
    QStringList cues() const;
    void clearRecords();

    struct Records;

private:
    std::shared_ptr<Records> records;
};
