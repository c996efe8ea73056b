// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QWebSocketProtocol>

#include <functional>
#include <memory>

class QObject;

// One WebSocket connection of the realtime session, living on the thread of the context it is opened on. Text
// sent before the connection is open waits and goes out, in order, as soon as it opens. Every frame received and
// the first failure are reported on that thread; nothing is reported once the socket is closed or has failed.
// A handshake that has not finished within the limit (on the given clock) fails with a timeout.
class RealtimeSocket {
public:
    struct Handlers {
        // A text frame as its UTF-8 bytes, or a binary frame unchanged.
        std::function<void(const QByteArray& frame)> frame;
        std::function<void(const QString& description)> failure;
        // The handshake finished; optional.
        std::function<void()> opened {};
    };

    // The context must outlive the socket (the session's socket queue does).
    static std::shared_ptr<RealtimeSocket> open(QObject* context, Clock& clock, const QNetworkRequest& request,
        Handlers handlers, Clock::Duration handshakeLimit);
    ~RealtimeSocket();
    RealtimeSocket(const RealtimeSocket&) = delete;
    RealtimeSocket& operator=(const RealtimeSocket&) = delete;

    // Callable from any thread; texts sent from one thread go out in the order they were sent.
    void send(const QString& text);
    // Ends the connection with `code` (or drops it when it never opened) and reports nothing more.
    void close(QWebSocketProtocol::CloseCode code);

private:
    struct State;
    RealtimeSocket(QObject* context, std::shared_ptr<State> state);

    QObject* context;
    std::shared_ptr<State> state;
};
