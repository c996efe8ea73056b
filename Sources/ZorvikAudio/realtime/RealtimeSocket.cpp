// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/realtime/RealtimeSocket.h"

#include <QMetaObject>
#include <QStringList>
#include <QWebSocket>

#include <utility>

namespace {

// How long a closing socket waits for the server to answer its close frame before it is dropped.
constexpr Clock::Duration closeGrace = std::chrono::seconds(5);

} // namespace

// Touched only on the context's thread.
struct RealtimeSocket::State {
    Clock* clock = nullptr;
    // Null until the queued part of open() has run, and again after finish().
    QWebSocket* socket = nullptr;
    Handlers handlers;
    // Texts sent before the handshake is done; they go out in order once it is.
    QStringList pending;
    bool opened = false;
    // Never goes back to false. From then on sends are ignored, frames are not delivered and no
    // failure is reported.
    bool finished = false;
    std::shared_ptr<WorkItem> handshakeTimeout;

    // Lets go of the socket: with a close frame carrying `code` when it is open, else at once.
    void finish(std::optional<QWebSocketProtocol::CloseCode> code)
    {
        finished = true;
        pending.clear();
        if (handshakeTimeout)
            handshakeTimeout->cancel();
        // Taking the pointer out makes a second finish() end here, as when close() is followed by
        // the destructor.
        QWebSocket* closing = std::exchange(socket, nullptr);
        if (!closing)
            return;
        // Cuts our own handlers off first, so that closing on purpose is not reported through
        // `disconnected` as a failure.
        closing->disconnect();
        if (code && closing->state() == QAbstractSocket::ConnectedState) {
            QObject::connect(closing, &QWebSocket::disconnected, closing, &QObject::deleteLater);
            closing->close(*code);
            // The fallback for a server that never answers the close frame: without it the socket
            // would wait for a `disconnected` that may not come.
            clock->schedule(closeGrace, closing, [closing] {
                closing->abort();
                closing->deleteLater();
            });
        } else {
            closing->abort();
            // Deleted later because finish() can run inside one of this socket's own signals, by
            // way of fail().
            closing->deleteLater();
        }
    }

    void fail(const QString& description)
    {
        if (finished)
            return;
        auto failure = handlers.failure;
        finish(std::nullopt);
        // Called last, when the socket is already let go. An error followed by a disconnect
        // reports only the first, since `finished` is set by then.
        if (failure)
            failure(description);
    }

    void deliver(const QByteArray& frame)
    {
        if (!finished && handlers.frame)
            handlers.frame(frame);
    }
};

RealtimeSocket::RealtimeSocket(QObject* context, std::shared_ptr<State> state)
    : context(context)
    , state(std::move(state))
{
}

std::shared_ptr<RealtimeSocket> RealtimeSocket::open(
    QObject* context, Clock& clock, const QNetworkRequest& request, Handlers handlers, Clock::Duration handshakeLimit)
{
    auto state = std::make_shared<State>();
    state->clock = &clock;
    state->handlers = std::move(handlers);
    // Queued even on the context's own thread, so open() returns before the socket exists and no
    // handler runs inside it. Sends made afterwards from the same thread queue up behind this
    // step.
    QMetaObject::invokeMethod(
        context,
        [state, context, request, handshakeLimit] {
            if (state->finished)
                return;
            auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, context);
            state->socket = socket;
            // The socket's callbacks hold the state weakly, so they do not keep it alive and do
            // nothing once it is gone.
            const std::weak_ptr<State> weak = state;
            QObject::connect(socket, &QWebSocket::connected, socket, [weak] {
                auto s = weak.lock();
                if (!s || s->finished)
                    return;
                s->opened = true;
                if (s->handshakeTimeout)
                    s->handshakeTimeout->cancel();
                // Flushed before the opened handler is told, so early texts precede whatever it
                // sends.
                const QStringList waiting = std::exchange(s->pending, {});
                for (const QString& text : waiting)
                    s->socket->sendTextMessage(text);
                if (s->handlers.opened)
                    s->handlers.opened();
            });
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [weak](const QString& text) {
                if (auto s = weak.lock())
                    s->deliver(text.toUtf8());
            });
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket, [weak](const QByteArray& data) {
                if (auto s = weak.lock())
                    s->deliver(data);
            });
            QObject::connect(
                socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [weak, socket] {
                    if (auto s = weak.lock())
                        s->fail(socket->errorString());
                });
            QObject::connect(socket, &QWebSocket::disconnected, socket, [weak, socket] {
                if (auto s = weak.lock())
                    s->fail(
                        QStringLiteral("The realtime connection was closed (code %1).").arg(int(socket->closeCode())));
            });
            // Armed before connecting, to cover the whole handshake; `opened` is checked again
            // when it fires.
            state->handshakeTimeout = state->clock->schedule(handshakeLimit, socket, [weak] {
                auto s = weak.lock();
                if (s && !s->opened)
                    s->fail(QStringLiteral("The request timed out."));
            });
            socket->open(request);
        },
        Qt::QueuedConnection);
    return std::shared_ptr<RealtimeSocket>(new RealtimeSocket(context, std::move(state)));
}

RealtimeSocket::~RealtimeSocket()
{
    // The call holds the state itself and not `this`, which is gone by the time it runs. Texts
    // whose sends were queued earlier are handled first.
    QMetaObject::invokeMethod(
        context, [state = state] { state->finish(QWebSocketProtocol::CloseCodeGoingAway); }, Qt::QueuedConnection);
}

void RealtimeSocket::send(const QString& text)
{
    QMetaObject::invokeMethod(
        context,
        [state = state, text] {
            if (state->finished)
                return;
            // Decided when the call runs, not when send() was called, so a handshake completed in
            // between sends the text directly.
            if (state->opened)
                state->socket->sendTextMessage(text);
            else
                state->pending.append(text);
        },
        Qt::QueuedConnection);
}

void RealtimeSocket::close(QWebSocketProtocol::CloseCode code)
{
    // Returns at once. The failure handler is not called for a close that takes effect this way,
    // and texts still pending are dropped.
    QMetaObject::invokeMethod(
        context, [state = state, code] { state->finish(code); }, Qt::QueuedConnection);
}
