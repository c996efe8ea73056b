#pragma once

#include "ZorvikBridge/Brain.h"
#include "ZorvikBridge/records/AgentEvent.h"
#include "ZorvikBridge/records/BrainState.h"
#include "ZorvikBridge/records/GuidePoint.h"
#include "ZorvikBridge/records/Nudge.h"
#include "ZorvikBridge/records/RealtimeTicket.h"
#include "ZorvikBridge/records/StateProbe.h"
#include "ZorvikKit/Clock.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class BridgeNetwork;

// The application's one HTTP client of the brain on the loopback port. Every operation may be called from
// any thread and returns at once with a future: main-thread tasks `co_await` it, background callers may wait
// on it. Requests overlap freely (the five-minute command runs while the polls go on), each is sent once with
// the endpoint's own idle timeout, and only the command reports an error; the others turn every failure into
// an empty list, false or nothing. Not to be destroyed from a continuation running on its network thread.
class BrainBridge final : public Brain {
public:
    static constexpr quint16 defaultPort = 8765;

    // A client for "http://host:port", or null when host and port do not form a usable address (a port outside
    // 1–65535, a host that is no host): no client with an invalid base can exist. `token` is sent as a bearer
    // credential on every request unless empty; it must be printable ASCII (the session token always is), or
    // there is no client either. Timeouts run on `clock`.
    static std::shared_ptr<BrainBridge> make(
        const QString& host, int port, const QString& token = sessionToken(), Clock& clock = Clock::system());

    // The brain's port from HALVO_BRIDGE_PORT: 8765 when unset or empty, and, with a log line, when it is not
    // a number from 1 to 65535.
    static quint16 configuredPort();
    static quint16 portFrom(const std::optional<QString>& value);

    // This launch's session token (see SessionToken).
    static const QString& sessionToken();

    ~BrainBridge() override;

    // "http://127.0.0.1:<port>", whatever host the client was made for; readable at any time.
    QUrl baseURL() const;

    QFuture<std::optional<BrainState>> state();
    QFuture<StateProbe> probeState();
    QFuture<QList<AgentEvent>> agentEvents();
    QFuture<bool> replySpeechBegun();
    QFuture<QList<GuidePoint>> livePoints();
    QFuture<CommandOutcome> command(const BrainRequest& request) override;
    QFuture<bool> health() override;
    QFuture<bool> rpc(const QByteArray& body);
    QFuture<std::optional<QString>> rpcString(
        const QByteArray& body, const QString& key, std::chrono::milliseconds timeout);
    QFuture<std::optional<QByteArray>> speech(const QString& text);
    QFuture<std::optional<QString>> transcribe(const QByteArray& wav);
    QFuture<std::optional<RealtimeTicket>> realtimeSession(bool probe);
    QFuture<void> hush();
    QFuture<bool> observe(double idleSeconds);
    QFuture<QList<Nudge>> nudges();

private:
    BrainBridge(QUrl base, const QString& token, Clock& clock);

    template<typename Result, typename Judge>
    QFuture<Result> exchange(QByteArray method, QString path, std::chrono::milliseconds timeout, Judge judge,
        std::optional<QByteArray> body = std::nullopt, QByteArray contentType = {}, QByteArray query = {});

    const QUrl base;
    const std::unique_ptr<BridgeNetwork> network;
};
