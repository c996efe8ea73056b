// SPDX-License-Identifier: Apache-2.0

// The realtime session: opening and closing it, the socket, and the server events it reads.

#include "ZorvikAudio/realtime/RealtimeVoice.h"

#include "ZorvikAudio/Permissions.h"
#include "ZorvikAudio/Resampler.h"
#include "ZorvikAudio/listening/AudioInput.h"
#include "ZorvikAudio/realtime/EchoCanceller.h"
#include "ZorvikAudio/realtime/RealtimePlayer.h"
#include "ZorvikAudio/realtime/RealtimeSocket.h"
#include "ZorvikAudio/speech/Mouth.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Runs a session from start() to its end, whether through stop(), closed() or the destructor, and
// turns server frames into playback, states, captions and log entries. Frames enter through
// receive(), which drops those of an ended session, and handle() picks one branch for each event,
// leaving the rest to the tool dispatcher. Outgoing events pass through send(), which needs a live
// session with its socket in place. Each way of ending clears `active`, raises `epoch` and takes
// the socket out under the lock, then closes it and tears down audio after unlocking. The string
// here is the name under which the session claims and releases the shared Mouth.
const QString owner = QStringLiteral("realtime");
// A plain-text form of the "error" value of a server error event, for the log.
QString describeError(const QJsonObject& event)
{
    // A missing key gives "?" while an explicit JSON null falls through to "null", so the log
    // keeps the two cases apart.
    if (!event.contains(QLatin1String("error")))
        return QStringLiteral("?");
    const QJsonValue error = event.value(QLatin1String("error"));
    if (error.isString())
        return error.toString();
    if (error.isObject())
        return QString::fromUtf8(QJsonDocument(error.toObject()).toJson(QJsonDocument::Compact));
    if (error.isArray())
        return QString::fromUtf8(QJsonDocument(error.toArray()).toJson(QJsonDocument::Compact));
    if (error.isDouble())
        return QString::number(error.toDouble());
    if (error.isBool())
        return error.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("null");
}

// A missing key, a value that is not a string and an empty string all come back as an empty
// string, so callers need only test isEmpty().
QString nonEmptyText(const QJsonObject& event, const char* key)
{
    const QJsonValue value = event.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

// The object must be made here and not with make_shared, because the constructor is private and
// deletion needs its own rule. Handing it to a shared_ptr is also what makes weak_from_this()
// work, on which start() and the audio tasks depend.
std::shared_ptr<RealtimeVoice> RealtimeVoice::create(Backends backends, Clock& clock)
{
    std::shared_ptr<RealtimeVoice> voice(new RealtimeVoice(std::move(backends), clock), [](RealtimeVoice* doomed) {
        // The last owner may be a closure on one of the object's own queues, the audio thread or a relay task.
        if (Main::isMainThread())
            delete doomed;
        else
            Main::post([doomed] { delete doomed; });
    });
    return voice;
}

// Both the microphone and player backends are taken over by move, and `player` must not be null
// because it is used at once.
RealtimeVoice::RealtimeVoice(Backends backends, Clock& clock)
    : clock(clock)
    , input(std::move(backends.input))
    , player(std::move(backends.player))
    , permissions(std::move(backends.permissions))
    , audioQueue(QStringLiteral("com.zorvik.realtime.audio"), clock)
    , socketQueue(QStringLiteral("com.zorvik.realtime.socket"), clock)
{
    // The player calls this on the audio queue, where the echo canceller lives; the player never outlives us.
    player->setPlayedHandler([this](const float* samples, std::size_t count) {
        // The canceller exists only while echo cancellation is on, so played samples are ignored
        // the rest of the time.
        if (echoCanceller)
            echoCanceller->playback(samples, count);
    });
}

// Ends a session that is still live without calling `onClosed`. After stop() or closed() there is
// no socket left and `wasActive` is false, so only the audio teardown remains to be done.
RealtimeVoice::~RealtimeVoice()
{
    std::shared_ptr<RealtimeSocket> socket;
    bool wasActive = false;
    {
        std::lock_guard guard(lock);
        wasActive = std::exchange(active, false);
        ++epoch;
        socket = std::move(ws);
    }
    if (wasActive)
        Mouth::shared().release(owner);
    if (socket)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    // The devices' Qt objects live on the audio queue and must go there, before the queue stops.
    audioQueue.sync([this] {
        // Capturing a plain `this` works because sync() waits for the block, so the members
        // outlive it. Removing the played handler ends the player's last reference to this object.
        performTeardown();
        player->setPlayedHandler({});
    });
}

// ── Owner operations ────────────────────────────────────────────────────────────────────────────────────────

void RealtimeVoice::start(const Ticket& ticket, bool manual)
{
    // Moves through fixed stages: reset the state under a new epoch, build the address, open the
    // socket, publish it in `ws`, then send the configuration and start audio. The socket has to
    // be published before the first send(), which drops events while `ws` is null.
    quint64 myEpoch = 0;
    {
        std::lock_guard guard(lock);
        // Testing and setting `active` under one lock means that of two simultaneous calls only
        // one opens a session.
        if (active)
            return;
        active = true;
        Mouth::shared().claim(owner);
        // The local copy marks everything this session starts. If the counter goes from 4 to 5
        // here, a later stop() makes it 6, and callbacks still carrying 5 do nothing.
        myEpoch = ++epoch;
        handledCalls.clear();
        transcript.clear();
        playbackTail.clear();
        // An empty `lastState` lets the first state of the new session through even when it equals
        // the last one of the previous session.
        lastState.reset();
        responseActive = false;
        pendingCreate = false;
        manualTurns = manual;
        // Cleared only here, so hasConnected() still answers for the last session after it has
        // ended.
        connected = false;
        userTurnOpen = false;
        turnSamples = 0;
        sessionVoice = ticket.voice;
    }

    const std::optional<QUrl> address = sessionAddress(ticket.url, ticket.model);
    // The session already counts as active, so a bad address takes the same route as a connection
    // failure and the owner hears of it through `onClosed`.
    if (!address) {
        closed(QStringLiteral("bad realtime URL"), myEpoch);
        return;
    }

    QNetworkRequest request(*address);
    request.setRawHeader("Authorization", "Bearer " + ticket.token.toUtf8());
    // The socket keeps these handlers and this object keeps the socket, so a strong pointer in
    // them would form a cycle and keep both alive.
    const std::weak_ptr<RealtimeVoice> weak = weak_from_this();
    RealtimeSocket::Handlers handlers {[weak, myEpoch](const QByteArray& frame) {
                                           if (auto self = weak.lock())
                                               self->receive(frame, myEpoch);
                                       },
        [weak, myEpoch](const QString& description) {
            if (auto self = weak.lock())
                self->closed(description, myEpoch);
        },
        [weak, myEpoch] {
            if (auto self = weak.lock()) {
                std::lock_guard guard(self->lock);
                // Compares only the epoch, not `ws`, so the flag is set correctly even if the
                // handshake finishes before the socket is published below.
                if (self->epoch == myEpoch)
                    self->connected = true;
            }
        }};
    auto socket = RealtimeSocket::open(socketQueue.context(), clock, request, std::move(handlers), handshakeLimit);
    {
        std::lock_guard guard(lock);
        // A failure reported while the socket was being made has ended this session already.
        if (epoch == myEpoch && active) {
            // From this point send() can reach the socket, and whoever ends the session takes over
            // closing it.
            ws = socket;
            sessionContext = ticket.context;
        } else {
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
            return;
        }
    }

    // The configuration goes out without waiting for the handshake; the socket holds it until it opens.
    send(sessionUpdate(ticket.voice, assistantName(), manual, ticket.context), myEpoch);
    // Comes after the configuration has been handed to the socket, so that it is submitted ahead
    // of any audio this start captures.
    authorizeAndStartAudio(myEpoch);
}

void RealtimeVoice::stop()
{
    Mouth::shared().release(owner);
    bool wasActive = false;
    std::shared_ptr<RealtimeSocket> socket;
    {
        std::lock_guard guard(lock);
        // Whoever flips `active` first does the cleanup. If closed() got there before, this reads
        // false and the method returns without a second teardown.
        wasActive = std::exchange(active, false);
        ++epoch;
        socket = std::move(ws);
        playbackTail.clear();
        responseActive = false;
        userTurnOpen = false;
        turnSamples = 0;
    }
    if (!wasActive)
        return;
    if (socket)
        socket->close(QWebSocketProtocol::CloseCodeNormal);
    teardownAudio();
}

bool RealtimeVoice::answer(const QString& text)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return false;
    quint64 myEpoch = 0;
    {
        std::lock_guard guard(lock);
        // A typed turn is refused while a response is running or the talk key is held, so its
        // "response.create" does not overlap with either.
        if (!active || responseActive || userTurnOpen)
            return false;
        myEpoch = epoch;
    }
    // The item must go first, because the response requested next is meant to answer it. Both
    // sends check the epoch again, so a session that ended in between receives nothing.
    send(userText(trimmed), myEpoch);
    send(bareEvent("response.create"), myEpoch);
    setState(QStringLiteral("thinking"));
    return true;
}

void RealtimeVoice::silence()
{
    quint64 myEpoch = 0;
    bool responding = false;
    {
        std::lock_guard guard(lock);
        if (!active)
            return;
        myEpoch = epoch;
        responding = responseActive;
    }
    // Playback is cleared even when no response is running, since audio already received can still
    // be queued after the service has finished. The cancel event is sent only when there is a
    // response to cancel.
    clearPlayback(myEpoch);
    if (responding)
        send(bareEvent("response.cancel"), myEpoch);
}

bool RealtimeVoice::isLive() const
{
    std::lock_guard guard(lock);
    return active;
}

bool RealtimeVoice::isManualTurns() const
{
    std::lock_guard guard(lock);
    return manualTurns;
}

bool RealtimeVoice::isUserTurnOpen() const
{
    std::lock_guard guard(lock);
    return userTurnOpen;
}

bool RealtimeVoice::hasConnected() const
{
    std::lock_guard guard(lock);
    return connected;
}

// ── Callbacks ───────────────────────────────────────────────────────────────────────────────────────────────

RealtimeVoice::StateHandler RealtimeVoice::onState() const
{
    // The handler is returned as a copy, so the caller can invoke it after the lock is released
    // and a concurrent setter cannot pull it away mid-call. The other getters below work the same
    // way.
    std::lock_guard guard(lock);
    return stateHandler;
}

void RealtimeVoice::setOnState(StateHandler handler)
{
    std::lock_guard guard(lock);
    stateHandler = std::move(handler);
}

RealtimeVoice::CaptionHandler RealtimeVoice::onCaption() const
{
    std::lock_guard guard(lock);
    return captionHandler;
}

void RealtimeVoice::setOnCaption(CaptionHandler handler)
{
    std::lock_guard guard(lock);
    captionHandler = std::move(handler);
}

RealtimeVoice::ClosedHandler RealtimeVoice::onClosed() const
{
    std::lock_guard guard(lock);
    return closedHandler;
}

void RealtimeVoice::setOnClosed(ClosedHandler handler)
{
    std::lock_guard guard(lock);
    closedHandler = std::move(handler);
}

RealtimeVoice::Relay RealtimeVoice::brainRelay() const
{
    std::lock_guard guard(lock);
    return brainRelayField;
}

void RealtimeVoice::setBrainRelay(Relay relay)
{
    std::lock_guard guard(lock);
    brainRelayField = std::move(relay);
}

RealtimeVoice::Relay RealtimeVoice::memoryRelay() const
{
    std::lock_guard guard(lock);
    return memoryRelayField;
}

void RealtimeVoice::setMemoryRelay(Relay relay)
{
    std::lock_guard guard(lock);
    memoryRelayField = std::move(relay);
}

RealtimeVoice::TurnLogHandler RealtimeVoice::onTurnLog() const
{
    std::lock_guard guard(lock);
    return turnLogHandler;
}

void RealtimeVoice::setOnTurnLog(TurnLogHandler handler)
{
    std::lock_guard guard(lock);
    turnLogHandler = std::move(handler);
}

// ── Session internals ───────────────────────────────────────────────────────────────────────────────────────

void RealtimeVoice::closed(const QString& reason, quint64 myEpoch)
{
    std::shared_ptr<RealtimeSocket> socket;
    ClosedHandler handler;
    {
        std::lock_guard guard(lock);
        // A late failure from an old socket, or a second report for this session, stops here, so
        // `onClosed` is called at most once per session.
        if (epoch != myEpoch || !active)
            return;
        active = false;
        Mouth::shared().release(owner);
        ++epoch;
        socket = std::move(ws);
        handler = closedHandler;
        playbackTail.clear();
        userTurnOpen = false;
        turnSamples = 0;
    }
    if (socket)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
    teardownAudio();
    // Runs last, without the lock and with `active` already false, so the handler may call start()
    // for a new session.
    if (handler)
        handler(reason);
}

// Events for an ended session are dropped silently, which lets callers on any thread send without
// checking first. The local shared pointer keeps the socket alive if another thread clears `ws`
// before the text is handed over.
void RealtimeVoice::send(const QJsonObject& event, quint64 myEpoch)
{
    std::shared_ptr<RealtimeSocket> socket;
    {
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active || !ws)
            return;
        socket = ws;
    }
    socket->send(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void RealtimeVoice::receive(const QByteArray& frame, quint64 myEpoch)
{
    {
        // The check comes before parsing, so late frames cost little. Frames that are not a JSON
        // object are ignored.
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active)
            return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(frame);
    if (document.isObject())
        handle(document.object(), myEpoch);
}

// Each branch returns, so one event has one effect, and the order matters only in that the tool
// dispatcher sees what nothing else claimed. Handlers are copied under the lock and called after
// it, because a handler that calls a getter or setter here would otherwise deadlock on the same
// mutex.
void RealtimeVoice::handle(const QJsonObject& event, quint64 myEpoch)
{
    const QString type = event.value(QLatin1String("type")).toString();

    if (std::optional<QByteArray> audio = audioDelta(event)) {
        setState(QStringLiteral("speaking"));
        // The task holds a weak pointer so that queued audio does not keep the object alive, and
        // carries the epoch so that it can be recognised as stale when it runs.
        audioQueue.async([weak = weak_from_this(), audio = std::move(*audio), myEpoch] {
            if (auto self = weak.lock())
                self->scheduleForPlayback(audio, myEpoch, false);
        });
        return;
    }

    if (isSpeechStarted(event)) {
        bool responding = false;
        bool waitingForKey = false;
        {
            std::lock_guard guard(lock);
            responding = responseActive;
            // With manual turns and no key held, detected speech is not a user turn, so the state
            // shown is "idle". With the key held, or with automatic turns, it is "listening".
            // Playback is cut in both cases.
            waitingForKey = manualTurns && !userTurnOpen;
        }
        setState(waitingForKey ? QStringLiteral("idle") : QStringLiteral("listening"));
        clearPlayback(myEpoch);
        if (responding)
            send(bareEvent("response.cancel"), myEpoch);
        return;
    }

    if (type == QLatin1String("response.created")) {
        std::lock_guard guard(lock);
        // Captions build up in `transcript`, so it must be emptied here or the new answer would be
        // appended to the previous one.
        transcript.clear();
        responseActive = true;
        return;
    }

    if (type == QLatin1String("response.audio.done") || type == QLatin1String("response.output_audio.done")) {
        // Sends no new bytes but asks for a flush, so a remainder shorter than
        // `playbackBatchBytes` is still played. Using the same serial queue as the deltas keeps it
        // behind them.
        audioQueue.async([weak = weak_from_this(), myEpoch] {
            if (auto self = weak.lock())
                self->scheduleForPlayback({}, myEpoch, true);
        });
        setState(restingState());
        return;
    }

    if (type == QLatin1String("response.done") || type == QLatin1String("response.cancelled")) {
        bool owed = false;
        {
            std::lock_guard guard(lock);
            responseActive = false;
            // Reading and clearing the owed request in one step means it is sent once. It can go
            // out only now, when the earlier response no longer counts as active.
            owed = std::exchange(pendingCreate, false);
        }
        if (owed) {
            send(bareEvent("response.create"), myEpoch);
            setState(QStringLiteral("thinking"));
        } else {
            setState(restingState());
        }
        return;
    }

    if (type == QLatin1String("error")) {
        // A server error is only logged and does not end the session. The text comes from outside,
        // so it is escaped before it enters the log.
        Log::write(QStringLiteral("[realtime] server error: ") + Log::escaped(describeError(event)));
        return;
    }

    if (type == QLatin1String("response.audio_transcript.delta")
        || type == QLatin1String("response.output_audio_transcript.delta")) {
        const QJsonValue delta = event.value(QLatin1String("delta"));
        if (!delta.isString())
            return;
        QString soFar;
        CaptionHandler caption;
        {
            std::lock_guard guard(lock);
            // The caption handler gets the whole text so far, not the piece: the deltas "Hel" and
            // "lo" produce "Hel" and then "Hello".
            transcript += delta.toString();
            soFar = transcript;
            caption = captionHandler;
        }
        if (caption)
            caption(soFar);
        return;
    }

    if (type == QLatin1String("conversation.item.input_audio_transcription.completed")) {
        // This is the user's own speech, so it fills the first slot of the turn log and leaves the
        // other two empty. It is passed to the caption handler directly and does not touch
        // `transcript`, which holds the answer.
        const QString heard = nonEmptyText(event, "transcript");
        if (heard.isEmpty())
            return;
        if (const auto caption = onCaption())
            caption(heard);
        if (const auto log = onTurnLog())
            log(heard, QString(), QString());
        return;
    }

    if (type == QLatin1String("response.audio_transcript.done")
        || type == QLatin1String("response.output_audio_transcript.done")) {
        // Logs the finished answer in the second slot. No caption is sent, since the deltas have
        // already shown the text.
        const QString said = nonEmptyText(event, "transcript");
        if (said.isEmpty())
            return;
        if (const auto log = onTurnLog())
            log(QString(), said, QString());
        return;
    }

    dispatchToolCall(event, myEpoch);
}

void RealtimeVoice::setState(const QString& state)
{
    StateHandler handler;
    {
        std::lock_guard guard(lock);
        // Repeated states are swallowed: a run of audio deltas sets "speaking" each time, but the
        // handler hears it once until the state changes.
        if (lastState == state)
            return;
        lastState = state;
        handler = stateHandler;
    }
    if (handler)
        handler(state);
}

QString RealtimeVoice::restingState() const
{
    std::lock_guard guard(lock);
    return manualTurns ? QStringLiteral("idle") : QStringLiteral("listening");
}
