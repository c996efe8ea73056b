// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentEvent.h"
#include "ZorvikBridge/records/CommandOutcome.h"
#include "ZorvikBridge/records/GuidePoint.h"
#include "ZorvikBridge/records/Nudge.h"
#include "ZorvikBridge/records/RealtimeTicket.h"
#include "ZorvikBridge/records/StateProbe.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One answer of the brain as the transport delivered it, and how each endpoint judges it. Most endpoints read
// the body whatever the status; every judgement but the command's turns a failure into a quiet value.
struct BrainAnswer {
    // Bodies larger than this are not read: the answer counts as a failure of its own (`oversized`).
    static constexpr qsizetype maxBodySize = 8 * 1024 * 1024;

    std::optional<int> status; // none: no complete HTTP answer (no listener, timeout, dropped, body too large)
    QByteArray body;
    QString failure; // what went wrong in transport, when there is no status
    bool oversized = false; // no status because the brain answered more than `maxBodySize`

    static BrainAnswer transportFailure(QString failure) { return {std::nullopt, {}, std::move(failure)}; }
    static BrainAnswer overLimit(QString failure) { return {std::nullopt, {}, std::move(failure), true}; }
    static BrainAnswer http(int status, QByteArray body) { return {status, std::move(body), {}}; }

    // Any HTTP answer at all (rpc).
    bool arrived() const { return status.has_value(); }
    // An HTTP answer that is not a server error (health): a brain failing with 5xx is not healthy.
    bool answeredWithoutFault() const { return status && *status < 500; }

    StateProbe stateProbe() const;
    QList<AgentEvent> agentEvents() const;
    bool replySpeechBegun() const;
    QList<GuidePoint> livePoints() const;
    CommandOutcome commandOutcome() const;
    // The non-empty string under `key` of the "result" object of an answer whose "ok" is true (or 1).
    std::optional<QString> rpcString(const QString& key) const;
    std::optional<QByteArray> speech() const;
    std::optional<QString> transcription() const;
    std::optional<RealtimeTicket> realtimeTicket() const;
    bool observeSpoke() const;
    QList<Nudge> nudges() const;
};
