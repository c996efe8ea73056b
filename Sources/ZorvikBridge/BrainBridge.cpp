// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/BrainBridge.h"

#include "ZorvikBridge/BridgeNetwork.h"
#include "ZorvikBridge/SessionToken.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"
#include "ZorvikKit/Text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// Turns each brain operation into one HTTP request and a future for its judged result. The public
// methods choose only the verb, path, idle timeout, body and a function that reads the
// BrainAnswer; exchange() checks the trust flag, hands the call to BridgeNetwork and fulfils the
// promise from its callback. That callback runs on the network thread, so whatever a judge needs
// must be captured by value. A refused request passes through the same judge as a failed one, so
// callers see one kind of failure. Until setListenerTrusted(true) is called, health() alone is
// sent.
const QByteArray json = QByteArrayLiteral("application/json");
const QString notOurs = QStringLiteral("not sent: the listener on the brain's port is not known to be our brain");

} // namespace

// The constructor is private, so these checks hold for every client. A token with a space, CR or
// LF gives null, since a line break would end the Authorization header early; an empty token
// passes and means no such header.
std::shared_ptr<BrainBridge> BrainBridge::make(const QString& host, int port, const QString& token, Clock& clock)
{
    if (port < 1 || port > 65535 || host.isEmpty())
        return nullptr;
    // The token goes into a header line as it is.
    if (std::any_of(token.begin(), token.end(), [](QChar c) { return c.unicode() < 0x21 || c.unicode() > 0x7e; }))
        return nullptr;
    // Setting the parts one by one keeps a host containing "/" or "@" from spilling into other
    // parts of the URL. Strict mode rejects such a host, which the validity check below then
    // catches.
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(host, QUrl::StrictMode);
    base.setPort(port);
    if (!base.isValid() || base.host().isEmpty())
        return nullptr;
    return std::shared_ptr<BrainBridge>(new BrainBridge(std::move(base), token, clock));
}

quint16 BrainBridge::configuredPort()
{
    return portFrom(Env::value(QStringLiteral("HALVO_BRIDGE_PORT")));
}

// Blanks around the number are accepted, so " 9000 " gives 9000. The range is checked on the
// 64-bit value before narrowing: 70000 cast straight to quint16 would become port 4464.
quint16 BrainBridge::portFrom(const std::optional<QString>& value)
{
    if (!value || value->isEmpty())
        return defaultPort;
    const std::optional<qint64> port = Text::parseInteger(Text::trimmed(*value));
    if (port && *port >= 1 && *port <= 65535)
        return quint16(*port);
    Log::write(QStringLiteral("[ZorvikBridge] HALVO_BRIDGE_PORT \"%1\" is not a port from 1 to 65535; using %2")
                   .arg(Log::escaped(*value))
                   .arg(defaultPort));
    return defaultPort;
}

const QString& BrainBridge::sessionToken()
{
    return SessionToken::value();
}

// `this->base` is needed because plain `base` names the parameter, which has already been moved
// from. It also relies on the header declaring base before network, as members are initialised in
// that order.
BrainBridge::BrainBridge(QUrl base, const QString& token, Clock& clock)
    : base(std::move(base))
    , network(std::make_unique<BridgeNetwork>(
          this->base, token.isEmpty() ? QByteArray() : QByteArrayLiteral("Bearer ") + token.toLatin1(), clock))
{
}

BrainBridge::~BrainBridge() = default;

QUrl BrainBridge::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(base.port(defaultPort)));
}

template<typename Result, typename Judge>
QFuture<Result> BrainBridge::exchange(QByteArray method, QString path, std::chrono::milliseconds timeout, Judge judge,
    std::optional<QByteArray> body, QByteArray contentType, QByteArray query, Route route)
{
    // Shared because QPromise can only be moved, while the std::function that carries the callback
    // must be copyable.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    const auto deliver = [promise, judge = std::move(judge)](BrainAnswer answer) {
        // QPromise<void> takes no result; finishing it is the whole answer.
        if constexpr (std::is_void_v<Result>) {
            judge(answer);
        } else {
            promise->addResult(judge(answer));
        }
        promise->finish();
    };
    // Read once, so that the decision to send and the decision to attach the token agree even if
    // another thread changes the flag in between.
    const bool trusted = isListenerTrusted();
    if (!trusted && !route.anyListener) {
        // Runs the judge on the calling thread, so the returned future is already finished.
        deliver(BrainAnswer::transportFailure(notOurs));
        return future;
    }
    network->send(BridgeNetwork::Call {std::move(method), std::move(path), std::move(query), std::move(body),
                      std::move(contentType), timeout, trusted},
        deliver);
    return future;
}

// Sends the same request as probeState() and keeps only the state part of the result.
QFuture<std::optional<BrainState>> BrainBridge::state()
{
    return exchange<std::optional<BrainState>>(
        "GET", QStringLiteral("state"), 5s, [](const BrainAnswer& answer) { return answer.stateProbe().state; });
}

QFuture<StateProbe> BrainBridge::probeState()
{
    return exchange<StateProbe>(
        "GET", QStringLiteral("state"), 5s, [](const BrainAnswer& answer) { return answer.stateProbe(); });
}

QFuture<QList<AgentEvent>> BrainBridge::agentEvents()
{
    return exchange<QList<AgentEvent>>(
        "GET", QStringLiteral("agent-events"), 3s, [](const BrainAnswer& answer) { return answer.agentEvents(); });
}

QFuture<bool> BrainBridge::replySpeechBegun()
{
    return exchange<bool>(
        "GET", QStringLiteral("reply-speech"), 2s, [](const BrainAnswer& answer) { return answer.replySpeechBegun(); });
}

QFuture<QList<GuidePoint>> BrainBridge::livePoints()
{
    return exchange<QList<GuidePoint>>(
        "GET", QStringLiteral("points"), 2s, [](const BrainAnswer& answer) { return answer.livePoints(); });
}

// The 300 s limit silence, not total time: the deadline moves on whenever bytes arrive, so a
// command that keeps sending may run longer.
QFuture<CommandOutcome> BrainBridge::command(const BrainRequest& request)
{
    return exchange<CommandOutcome>(
        "POST", QStringLiteral("command"), 300s, [](const BrainAnswer& answer) { return answer.commandOutcome(); },
        request.toJson(), json);
}

QFuture<bool> BrainBridge::health()
{
    return exchange<bool>(
        "GET", QStringLiteral("health"), 2s, [](const BrainAnswer& answer) { return answer.answeredWithoutFault(); },
        std::nullopt, {}, {}, Route {.anyListener = true});
}

QFuture<bool> BrainBridge::rpc(const QByteArray& body)
{
    return exchange<bool>(
        "POST", QStringLiteral("rpc"), 20s, [](const BrainAnswer& answer) { return answer.arrived(); }, body, json);
}

// The key is copied into the judge, which runs after this call has returned, when the caller's
// string may be gone.
QFuture<std::optional<QString>> BrainBridge::rpcString(
    const QByteArray& body, const QString& key, std::chrono::milliseconds timeout)
{
    return exchange<std::optional<QString>>(
        "POST", QStringLiteral("rpc"), timeout, [key](const BrainAnswer& answer) { return answer.rpcString(key); },
        body, json);
}

QFuture<std::optional<QByteArray>> BrainBridge::speech(const QString& text)
{
    const QByteArray body = QJsonDocument(QJsonObject {{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact);
    return exchange<std::optional<QByteArray>>(
        "POST", QStringLiteral("speech"), 10s, [](const BrainAnswer& answer) { return answer.speech(); }, body, json);
}

QFuture<std::optional<QString>> BrainBridge::transcribe(const QByteArray& wav)
{
    return exchange<std::optional<QString>>(
        "POST", QStringLiteral("transcribe"), 15s, [](const BrainAnswer& answer) { return answer.transcription(); },
        wav, QByteArrayLiteral("audio/wav"));
}

// Sent without a body, so the probe flag travels in the query string.
QFuture<std::optional<RealtimeTicket>> BrainBridge::realtimeSession(bool probe)
{
    return exchange<std::optional<RealtimeTicket>>(
        "POST", QStringLiteral("realtime/session"), 10s,
        [](const BrainAnswer& answer) { return answer.realtimeTicket(); }, std::nullopt, {},
        probe ? QByteArrayLiteral("probe=1") : QByteArray());
}

// The future finishes on failure as well as success and does not tell them apart.
QFuture<void> BrainBridge::hush()
{
    return exchange<void>("POST", QStringLiteral("hush"), 1500ms, [](const BrainAnswer&) {});
}

QFuture<bool> BrainBridge::observe(double idleSeconds)
{
    std::optional<QByteArray> body;
    // JSON has no NaN or infinity, so a non-finite idle time is left out and the request goes
    // without body or content type.
    if (std::isfinite(idleSeconds))
        body = QJsonDocument(QJsonObject {{QStringLiteral("idleSeconds"), idleSeconds}}).toJson(QJsonDocument::Compact);
    return exchange<bool>(
        "POST", QStringLiteral("observe"), 30s, [](const BrainAnswer& answer) { return answer.observeSpoke(); }, body,
        body ? json : QByteArray());
}

QFuture<QList<Nudge>> BrainBridge::nudges()
{
    return exchange<QList<Nudge>>(
        "GET", QStringLiteral("nudges"), 3s, [](const BrainAnswer& answer) { return answer.nudges(); });
}
