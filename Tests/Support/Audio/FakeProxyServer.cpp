// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeProxyServer.h"

#include <QTcpSocket>

#include <utility>

// Runs a small HTTP server on its own thread, records each complete request and replies as
// scripted. Socket signals lead to serve(), which parses and records the request, then answers it,
// holds it for release() or leaves it hanging. The sockets and heldAnswers are used on that
// thread, while the scripted response, the recorded requests and the connection count are shared
// with the test under the lock.
FakeProxyServer::FakeProxyServer()
{
    thread.sync([this] {
        server = new QTcpServer(thread.context());
        // Port 0 makes the system pick a free port, which is read back here; the constructor waits
        // for this block, so url() needs no lock.
        server->listen(QHostAddress::LocalHost, 0);
        port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, server, [this] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                {
                    std::lock_guard guard(lock);
                    ++connections;
                }
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    });
}

FakeProxyServer::~FakeProxyServer()
{
    // Sockets and the server go with the thread's context; nothing of them may run after this object.
    thread.sync([this] {
        for (QObject* child : thread.context()->children())
            delete child;
    });
}

QUrl FakeProxyServer::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

void FakeProxyServer::setResponse(Response value)
{
    std::lock_guard guard(lock);
    response = std::move(value);
}

QList<FakeProxyServer::Request> FakeProxyServer::requests() const
{
    std::lock_guard guard(lock);
    return received;
}

int FakeProxyServer::connectionCount() const
{
    std::lock_guard guard(lock);
    return connections;
}

void FakeProxyServer::serve(QTcpSocket* socket)
{
    // Waits until the head and the whole body (by Content-Length) are in; the socket buffers the rest.
    const QByteArray pending = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = pending.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request request;
    const QList<QByteArray> lines = pending.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With a 60-byte head and a length of 10, it waits until
    // 74 bytes are in.
    if (pending.size() < headEnd + 4 + length)
        return;
    socket->read(headEnd + 4);
    request.body = socket->read(length);

    Response scripted;
    {
        std::lock_guard guard(lock);
        received.append(request);
        // Copied on arrival, so a later setResponse() does not change an answer already held.
        scripted = response;
    }
    if (scripted.hang)
        return;
    if (scripted.held) {
        heldAnswers.append({socket, scripted});
        // A client may leave before release(); removing its entry here keeps release() from
        // writing to a deleted socket.
        QObject::connect(socket, &QObject::destroyed, server,
            [this, socket] { heldAnswers.removeIf([socket](const auto& held) { return held.first == socket; }); });
        return;
    }
    answer(socket, scripted);
}

void FakeProxyServer::release()
{
    thread.sync([this] {
        for (const auto& [socket, scripted] : std::exchange(heldAnswers, {}))
            answer(socket, scripted);
    });
}

void FakeProxyServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\n";
    if (!response.contentType.isEmpty())
        reply += "Content-Type: " + response.contentType + "\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    reply += response.body;
    socket->write(reply);
    // Closes once the written reply has been sent, so the body is not cut off.
    socket->disconnectFromHost();
}
