#pragma once

#include "ZorvikBridge/BrainAnswer.h"
#include "ZorvikKit/SerialQueue.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The brain client's one network thread. It owns the HTTP stack, sends each request exactly once (no proxy,
// no redirects followed, so the bearer token never travels anywhere but the brain) and hands back the whole
// answer. Requests overlap freely: a long command does not hold up the polls.
class BridgeNetwork {
public:
    struct Call {
        QByteArray method; // "GET" or "POST"
        QString path; // appended to the base after one slash, e.g. "realtime/session"
        QString query; // encoded query, or empty
        std::optional<QByteArray> body; // none: no body and no Content-Type
        QByteArray contentType;
        std::chrono::milliseconds timeout; // the longest wait without receiving anything
    };
    // Called exactly once per call, on the network thread: with the answer, or a transport failure (also when
    // the client is destroyed first).
    using Done = std::function<void(BrainAnswer)>;

    // `authorization` is the whole header value ("Bearer …"); empty sends none.
    BridgeNetwork(QUrl base, QByteArray authorization);
    // Ends every request still under way with a transport failure. Must not run on the network thread.
    ~BridgeNetwork();
    BridgeNetwork(const BridgeNetwork&) = delete;
    BridgeNetwork& operator=(const BridgeNetwork&) = delete;

    // Callable from any thread.
    void send(Call call, Done done);

private:
    struct Wire;

    SerialQueue queue;
    std::shared_ptr<Wire> wire; // touched only on the queue's thread
};
