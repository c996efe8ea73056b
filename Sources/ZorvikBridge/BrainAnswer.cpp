// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/BrainAnswer.h"

#include "ZorvikBridge/records/JsonRecord.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// The body as a JSON value; nothing when it is not JSON at all.
std::optional<QJsonValue> parsed(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body is a parse error too, so it also comes back as nothing.
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject())
        return QJsonValue(document.object());
    if (document.isArray())
        return QJsonValue(document.array());
    return std::nullopt;
}

// The envelope's one list; the empty list when the answer or any element cannot be read.
template<typename Record> QList<Record> envelopeList(const BrainAnswer& answer, QStringView key)
{
    // Only the arrival is checked, not the status: a 500 with a readable list still yields its
    // records.
    if (!answer.arrived())
        return {};
    const std::optional<QJsonValue> value = parsed(answer.body);
    if (!value)
        return {};
    JsonRecord envelope(*value);
    QList<Record> records = envelope.requiredList<Record>(key);
    // failed() is asked only after the list has been read, since the reading is what can fail.
    return envelope.failed() ? QList<Record> {} : records;
}

// A flag that also takes the numbers 1 and 0.
std::optional<bool> looseFlag(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble() && value.toDouble() == 1)
        return true;
    if (value.isDouble() && value.toDouble() == 0)
        return false;
    // Other numbers and strings such as "true" are no flag at all, which callers can tell from
    // false.
    return std::nullopt;
}

} // namespace

StateProbe BrainAnswer::stateProbe() const
{
    // A missing status is unequal to any number, so an answer that never arrived passes this test
    // and the next and ends as unreachable.
    if (status == 401)
        return StateProbe::unauthorized();
    if (status && *status >= 500)
        return StateProbe::faulted();
    if (status != 200)
        return StateProbe::unreachable();
    const std::optional<QJsonValue> value = parsed(body);
    std::optional<BrainState> state = value ? BrainState::read(*value) : std::nullopt;
    // A 200 whose body is not a readable state also counts as unreachable.
    return state ? StateProbe::answered(std::move(*state)) : StateProbe::unreachable();
}

QList<AgentEvent> BrainAnswer::agentEvents() const
{
    return envelopeList<AgentEvent>(*this, u"events");
}

bool BrainAnswer::replySpeechBegun() const
{
    if (!arrived())
        return false;
    const std::optional<QJsonValue> value = parsed(body);
    if (!value)
        return false;
    JsonRecord envelope(*value);
    const bool begun = envelope.requiredBool(u"begun");
    return !envelope.failed() && begun;
}

QList<GuidePoint> BrainAnswer::livePoints() const
{
    return envelopeList<GuidePoint>(*this, u"points");
}

// Keeps the reason for a failure, where the other judgements give an empty value. The order
// matters: no status first, then 401 whatever the body says, then the body, and only then the
// status again to name the kind of error.
CommandOutcome BrainAnswer::commandOutcome() const
{
    if (!status)
        return BrainError {oversized ? BrainError::Kind::tooLarge : BrainError::Kind::transport, failure};
    if (*status == 401)
        return BrainError::unauthorized();
    QJsonParseError error;
    // Parsed here and not through parsed(), because the message below needs the error's text and
    // position.
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    std::optional<BrainReply> reply
        = document.isObject() ? BrainReply::read(QJsonValue(document.object())) : std::nullopt;
    // A readable reply is accepted under any remaining status, so even a 500 that carries one is a
    // reply.
    if (reply)
        return std::move(*reply);
    // A server error stands for a brain that could not answer; anything else is an answer we cannot read.
    const BrainError::Kind kind = *status >= 500 ? BrainError::Kind::server : BrainError::Kind::unreadable;
    // A 200 with the body [] becomes "the brain's answer (HTTP 200) is not a JSON object", of the
    // kind unreadable; a 502 with an HTML page becomes "is not JSON", of the kind server.
    QString why;
    if (error.error != QJsonParseError::NoError)
        why = QStringLiteral("is not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
    else if (!document.isObject())
        why = QStringLiteral("is not a JSON object");
    else
        why = QStringLiteral("is not a reply object");
    return BrainError {kind, QStringLiteral("the brain's answer (HTTP %1) %2").arg(*status).arg(why)};
}

std::optional<QString> BrainAnswer::rpcString(const QString& key) const
{
    if (!arrived())
        return std::nullopt;
    const std::optional<QJsonValue> value = parsed(body);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject object = value->toObject();
    // Compared with true, so a missing or unusable flag is refused just like false. With key
    // "path", {"ok":1,"result":{"path":"/tmp"}} gives "/tmp".
    if (looseFlag(object.value(u"ok")) != true)
        return std::nullopt;
    const QJsonValue result = object.value(u"result");
    if (!result.isObject())
        return std::nullopt;
    const QJsonValue text = result.toObject().value(key);
    if (!text.isString() || text.toString().isEmpty())
        return std::nullopt;
    return text.toString();
}

std::optional<QByteArray> BrainAnswer::speech() const
{
    // The body is passed on undecoded; a 200 without any bytes counts as no speech.
    if (status != 200 || body.isEmpty())
        return std::nullopt;
    return body;
}

std::optional<QString> BrainAnswer::transcription() const
{
    // Stricter than the rpc endpoints: the body is looked at only under a 200.
    if (status != 200)
        return std::nullopt;
    const std::optional<QJsonValue> value = parsed(body);
    if (!value)
        return std::nullopt;
    JsonRecord envelope(*value);
    QString text = envelope.requiredString(u"text");
    if (envelope.failed())
        return std::nullopt;
    // An empty text is not filtered out here, unlike in rpcString(), so callers have to tell it
    // from no value.
    return text;
}

std::optional<RealtimeTicket> BrainAnswer::realtimeTicket() const
{
    if (!arrived())
        return std::nullopt;
    const std::optional<QJsonValue> value = parsed(body);
    return value ? RealtimeTicket::read(*value) : std::nullopt;
}

bool BrainAnswer::observeSpoke() const
{
    if (!arrived())
        return false;
    const std::optional<QJsonValue> value = parsed(body);
    if (!value || !value->isObject())
        return false;
    // A missing or unusable flag counts as not having spoken.
    return looseFlag(value->toObject().value(u"spoke")).value_or(false);
}

QList<Nudge> BrainAnswer::nudges() const
{
    return envelopeList<Nudge>(*this, u"nudges");
}
