// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/BrainAnswer.h"
#include "ZorvikKit/Clock.h"
#include "ZorvikKit/SerialQueue.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The brain client's one network thread: a small HTTP/1.1 client for the brain's loopback port. Each request
// is sent exactly once, never through a proxy, and nothing is ever followed elsewhere, so the bearer token
// only ever reaches the brain. Requests overlap freely (a five-minute command does not hold up the polls);
// connections are kept alive and reused while fresh and still open, so a request costs one round trip on an
// open socket.
// Every client in the process shares that one thread, so polls of different clients that fall due together
// wake one thread rather than one each.
class BridgeNetwork {
public:
    struct Call {
        QByteArray method; // "GET" or "POST"
        QString path; // appended to the base after one slash, e.g. "realtime/session"
        QByteArray query; // encoded query without "?", or empty
        std::optional<QByteArray> body; // none: no body and no Content-Type
        QByteArray contentType;
        std::chrono::milliseconds timeout; // the longest wait without receiving anything
        bool authorize = true; // carries the credential
    };
    // Called exactly once per call, on the network thread: with the answer, or a transport failure (also when
    // the client is destroyed first).
    using Done = std::function<void(BrainAnswer)>;

    // `base` is "http://host:port"; `authorization` the whole header value ("Bearer …"), empty for none.
    BridgeNetwork(const QUrl& base, QByteArray authorization, Clock& clock);
    // Ends every request still under way with a transport failure. Must not run on the network thread.
    ~BridgeNetwork();
    BridgeNetwork(const BridgeNetwork&) = delete;
    BridgeNetwork& operator=(const BridgeNetwork&) = delete;

    // Callable from any thread.
    void send(Call call, Done done);

    // Whether a resting connection can carry another request: it is connected, and the peer has neither closed
    // it nor sent anything out of turn, as far as the system knows now (a close that has arrived is seen here
    // before the event loop hears of it). A request that is never repeated must not be written into a
    // connection the peer is closing.
    static bool canCarryAnother(const QTcpSocket& socket);

private:
    struct Wire;

    static std::shared_ptr<SerialQueue> sharedQueue(Clock& clock);

    std::shared_ptr<SerialQueue> queue;
    std::shared_ptr<Wire> wire; // touched only on the queue's thread
};
