// SPDX-License-Identifier: Apache-2.0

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

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class BridgeNetwork;

// The application's one HTTP client of the brain on the loopback port. Every operation may be called from
// any thread and returns at once with a future: main-thread tasks `co_await` it, background callers may wait
// on it. Requests overlap freely (the five-minute command runs while the polls go on), each is sent once with
// the endpoint's own idle timeout, and only the command reports an error; the others turn every failure into
// an empty list, false or nothing. Not to be destroyed from a continuation running on its network thread.
//
// The client talks to the listener on its port only once it is told that listener is the brain this application
// launched (`setListenerTrusted`). Until then `health()` alone goes out, without the session token, and every
// other request fails at once without leaving the process: neither the token nor the user's words reach a
// program that merely holds the port.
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

    // Whether the listener on the port has been proven to be our brain. Any thread.
    void setListenerTrusted(bool trusted) { listenerProven.store(trusted); }
    bool isListenerTrusted() const { return listenerProven.load(); }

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

    // How one request may travel. Spelled out in full where used: clang refuses member initialisers here, in a
    // default argument of the class that declares the struct.
    struct Route {
        bool anyListener; // also to a listener not proven ours (then without the token)
    };

    template<typename Result, typename Judge>
    QFuture<Result> exchange(QByteArray method, QString path, std::chrono::milliseconds timeout, Judge judge,
        std::optional<QByteArray> body = std::nullopt, QByteArray contentType = {}, QByteArray query = {},
        Route route = {false});

    const QUrl base;
    const std::unique_ptr<BridgeNetwork> network;
    std::atomic<bool> listenerProven {false};
};
