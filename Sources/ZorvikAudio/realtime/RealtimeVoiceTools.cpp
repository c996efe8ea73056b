// SPDX-License-Identifier: Apache-2.0

// Tool calls of the realtime session: recognising them among the server events, handing them to the owner's
// relays off the session's threads, and sending each answer back to the model.

#include "ZorvikAudio/FutureDone.h"
#include "ZorvikAudio/realtime/RealtimeVoice.h"

#include <QThreadPool>

void RealtimeVoice::dispatchToolCall(const QJsonObject& event, quint64 myEpoch)
{
    const std::optional<QString> id = callID(event);

    if (const auto query = toolCall(event, QStringLiteral("recall"), QStringLiteral("query")); query && id) {
        Relay relay;
        bool seen = false;
        {
            std::lock_guard guard(lock);
            seen = !handledCalls.insert(*id).second;
            relay = memoryRelayField;
        }
        // One call can arrive in more than one event; only the first acts.
        if (!seen)
            runRelay(std::move(relay), *query, nothingRecalled(), *id, myEpoch);
        return;
    }

    const auto request = toolCall(event, QStringLiteral("consult_claude"), QStringLiteral("request"));
    if (!request || !id)
        return;
    Relay relay;
    TurnLogHandler log;
    bool seen = false;
    {
        std::lock_guard guard(lock);
        seen = !handledCalls.insert(*id).second;
        relay = brainRelayField;
        log = turnLogHandler;
    }
    if (seen)
        return;
    setState(QStringLiteral("thinking"));
    if (log)
        log(QString(), QString(), QStringLiteral("asked Claude: ") + *request);
    runRelay(std::move(relay), *request, noResult(), *id, myEpoch);
}

void RealtimeVoice::runRelay(Relay relay, QString argument, QString withoutRelay, QString callId, quint64 myEpoch)
{
    const std::weak_ptr<RealtimeVoice> weak = weak_from_this();
    QThreadPool::globalInstance()->start(
        [weak, relay = std::move(relay), argument = std::move(argument), withoutRelay = std::move(withoutRelay),
            callId = std::move(callId), myEpoch] {
            if (!relay) {
                if (auto self = weak.lock())
                    self->answerCall(callId, withoutRelay, myEpoch);
                return;
            }
            // A relay whose future fails or is cancelled answers nothing, which the model hears as "(no result)"
            // rather than waiting for an answer that never comes.
            whenFinished(relay(argument), [weak, callId, myEpoch](std::optional<QString> result) {
                if (auto self = weak.lock())
                    self->answerCall(callId, result.value_or(QString()), myEpoch);
            });
        });
}

void RealtimeVoice::answerCall(const QString& callId, const QString& result, quint64 myEpoch)
{
    {
        std::lock_guard guard(lock);
        if (epoch != myEpoch || !active)
            return;
    }
    send(claudeResult(callId, result), myEpoch);
    send({{QStringLiteral("type"), QStringLiteral("response.create")}}, myEpoch);
}
