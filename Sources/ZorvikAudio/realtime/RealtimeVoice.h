// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"
#include "ZorvikKit/SerialQueue.h"

#include <QByteArray>
#include <QFuture>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class AudioBuffer;
class AudioInput;
class EchoCanceller;
class Permissions;
class RealtimePlayer;
class RealtimeSocket;
class Resampler;

// One speech-to-speech conversation at a time with the realtime service over a WebSocket: the microphone is
// streamed up, the service's spoken answer is played back, its transcripts become captions, and two function
// tools hand anything about the user, or anything that acts on the machine, back to the owner's relays.
//
// Every mutable field is guarded by `lock`, which is never held while sending, calling a callback or relay, or
// touching the audio devices. Each start, stop and close raises `epoch`; every piece of asynchronous work
// carries the epoch it was started under and does nothing once it differs, so work of an ended session never
// acts on a newer one.
//
// Source files by facet: RealtimeVoice.cpp (session, socket, server events), RealtimeVoiceAudio.cpp
// (microphone, push-to-talk turns, playback), RealtimeVoiceTools.cpp (tool calls and relays),
// RealtimeEvents.cpp and RealtimeTools.cpp (the pure event builders and readers).
class RealtimeVoice final : public std::enable_shared_from_this<RealtimeVoice> {
public:
    // What a session is started with; the owner fills it from the brain's session ticket.
    struct Ticket {
        QString url;
        QString token;
        QString model;
        QString voice;
        QString context;
    };

    // The session's own audio devices, separate from the shared microphone engine. Input and player are
    // driven from the session's audio queue only; without a permissions object the microphone counts as allowed.
    struct Backends {
        std::unique_ptr<AudioInput> input;
        std::unique_ptr<RealtimePlayer> player;
        std::shared_ptr<Permissions> permissions;
    };

    using StateHandler = std::function<void(const QString& state)>;
    using CaptionHandler = std::function<void(const QString& text)>;
    using ClosedHandler = std::function<void(const QString& reason)>;
    // Answers a tool call with text; a future that is cancelled or fails counts as an empty answer.
    using Relay = std::function<QFuture<QString>(const QString& argument)>;
    // Exactly one of the three is non-empty per call.
    using TurnLogHandler = std::function<void(const QString& heard, const QString& said, const QString& tool)>;

    // How long the opening handshake may take before the session gives up.
    static constexpr Clock::Duration handshakeLimit = std::chrono::seconds(60);
    // A push-to-talk turn held this long is taken to have lost its key-up.
    static constexpr Clock::Duration stuckTurnLimit = std::chrono::seconds(120);
    // Shortest manual turn that is committed: 100 ms at the service's rate.
    static constexpr qint64 minimumTurnSamples = 2400;
    // Received audio waits until this much has arrived (50 ms) before it is converted and queued.
    static constexpr qsizetype playbackBatchBytes = 2400;
    static constexpr double serviceRate = 24000;
    static constexpr double fallbackPlaybackRate = 48000;
    static constexpr quint32 tapFrames = 1024;

    // Destroyed on the main thread whichever thread lets go of it last, so that its queues never have to stop
    // from inside themselves.
    static std::shared_ptr<RealtimeVoice> create(Backends backends, Clock& clock = Clock::system());
    ~RealtimeVoice();
    RealtimeVoice(const RealtimeVoice&) = delete;
    RealtimeVoice& operator=(const RealtimeVoice&) = delete;

    // ── Owner operations ────────────────────────────────────────────────────────────────────────────────────

    // Opens a session; does nothing while one is live.
    void start(const Ticket& ticket, bool manualTurns);
    // Hangs up at the user's request; `onClosed` is not called.
    void stop();
    // Sends a typed user turn; false (and nothing sent) when the text is blank, no session is live, a response
    // is in progress or a manual turn is open.
    bool answer(const QString& text);
    // Barge-in: drops queued playback and cancels the response in progress.
    void silence();
    // Push-to-talk key down and up.
    void beginUserTurn();
    void endUserTurn();

    bool isLive() const;
    bool isManualTurns() const;
    bool isUserTurnOpen() const;
    // Whether the connection of the current or last session reached the service; a session that ended without
    // it never started.
    bool hasConnected() const;

    // ── Callbacks and relays (may be called on any thread) ───────────────────────────────────────────────────

    StateHandler onState() const;
    void setOnState(StateHandler handler);
    CaptionHandler onCaption() const;
    void setOnCaption(CaptionHandler handler);
    // The session ended by itself, with the reason.
    ClosedHandler onClosed() const;
    void setOnClosed(ClosedHandler handler);
    Relay brainRelay() const;
    void setBrainRelay(Relay relay);
    Relay memoryRelay() const;
    void setMemoryRelay(Relay relay);
    TurnLogHandler onTurnLog() const;
    void setOnTurnLog(TurnLogHandler handler);

    // ── Events (pure) ───────────────────────────────────────────────────────────────────────────────────────

    // The name the service's voice is told it answers to.
    static QString assistantName();
    // An event with nothing but its type.
    static QJsonObject bareEvent(const char* type);
    // The "session.update" event that configures a session.
    static QJsonObject sessionUpdate(
        const QString& voice, const QString& name, bool manualTurns, const QString& context);
    // The item event of a typed user turn.
    static QJsonObject userText(const QString& text);
    // The decoded audio of an audio-delta event; nothing for any other event, an empty or invalid delta.
    static std::optional<QByteArray> audioDelta(const QJsonObject& event);
    static bool isSpeechStarted(const QJsonObject& event);
    // The end-of-speech silence of the service's voice detection: `HALVO_REALTIME_SILENCE_MS` clamped to
    // 200…5000, or 1200 when unset or unreadable.
    static int silenceMS();
    // The session's address: the ticket's `wss` address with the model added to its query, percent-encoded.
    // Nothing for any other scheme, an address without a host, one with a fragment, or one that does not parse.
    static std::optional<QUrl> sessionAddress(const QString& url, const QString& model);

    // ── Tools (pure) ────────────────────────────────────────────────────────────────────────────────────────

    static QJsonObject consultClaudeTool();
    static QJsonObject recallTool();
    // The recall result when nothing is known.
    static QString nothingRecalled();
    // The result text sent when a relay answers with nothing.
    static QString noResult();
    static QString instructions(const QString& name, const QString& context);
    // The trimmed argument of a call of `tool` carried by the event, or nothing.
    static std::optional<QString> toolCall(const QJsonObject& event, const QString& tool, const QString& argument);
    static std::optional<QString> callID(const QJsonObject& event);
    static QJsonObject claudeResult(const QString& callID, const QString& text);

private:
    RealtimeVoice(Backends backends, Clock& clock);

    // Session (RealtimeVoice.cpp)
    void closed(const QString& reason, quint64 myEpoch);
    void send(const QJsonObject& event, quint64 myEpoch);
    void receive(const QByteArray& frame, quint64 myEpoch);
    void handle(const QJsonObject& event, quint64 myEpoch);
    void setState(const QString& state);
    // "idle" with manual turns, else "listening".
    QString restingState() const;

    // Audio path (RealtimeVoiceAudio.cpp); the perform… steps and pumpMic run on audioQueue.
    void authorizeAndStartAudio(quint64 myEpoch);
    void startAudio(quint64 myEpoch);
    void performStartAudio(quint64 myEpoch, bool allowAEC);
    void teardownAudio();
    void performTeardown();
    void pumpMic(const std::shared_ptr<const AudioBuffer>& buffer, quint64 myEpoch);
    // Closes the open user turn; with `onlyTurn`, only when that is still the turn that is open.
    void closeUserTurn(std::optional<quint64> onlyTurn);
    void armStuckTurnWatchdog(quint64 myEpoch, quint64 turn);
    void scheduleForPlayback(const QByteArray& data, quint64 myEpoch, bool flush);
    void clearPlayback(quint64 myEpoch);
    void performClearPlayback(quint64 myEpoch);

    // Tools (RealtimeVoiceTools.cpp)
    void dispatchToolCall(const QJsonObject& event, quint64 myEpoch);
    void runRelay(Relay relay, QString argument, QString withoutRelay, QString callId, quint64 myEpoch);
    void answerCall(const QString& callId, const QString& result, quint64 myEpoch);

    // ── Owned objects, never replaced ──
    Clock& clock;
    std::unique_ptr<AudioInput> input; // the session's own microphone engine (audioQueue)
    std::unique_ptr<RealtimePlayer> player; // audioQueue
    std::shared_ptr<Permissions> permissions;
    SerialQueue audioQueue; // "com.zorvik.realtime.audio": every device, player and conversion call
    SerialQueue socketQueue; // "com.zorvik.realtime.socket": the WebSocket lives here

    // ── Confined to audioQueue ──
    std::unique_ptr<Resampler> micResampler; // one per audio start, so the stream has no seams
    std::unique_ptr<EchoCanceller> echoCanceller; // present while echo cancellation is on

    mutable std::mutex lock;

    // ── Session ──
    quint64 epoch = 0;
    bool active = false;
    bool connected = false;
    std::shared_ptr<RealtimeSocket> ws;
    bool playerAttached = false;
    std::shared_ptr<Resampler> playbackConverter; // service audio to the playback rate; used on audioQueue
    std::optional<double> playbackRate; // the playback format: one float channel at this rate
    QByteArray playbackTail;
    std::set<QString> handledCalls;
    QString sessionContext;
    QString transcript;
    std::optional<QString> lastState;
    bool responseActive = false;
    bool pendingCreate = false;
    bool manualTurns = false;
    bool userTurnOpen = false;
    quint64 userTurnNumber = 0; // raised by every manual turn that opens, never reset; the stuck-turn guard
                                // carries it
    QString sessionVoice;
    qint64 turnSamples = 0;

    // ── Callbacks ──
    StateHandler stateHandler;
    CaptionHandler captionHandler;
    ClosedHandler closedHandler;
    Relay brainRelayField;
    Relay memoryRelayField;
    TurnLogHandler turnLogHandler;
};
