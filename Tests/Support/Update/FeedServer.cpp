// SPDX-License-Identifier: Apache-2.0

#include "Support/Update/FeedServer.h"

#include <QTcpSocket>

// Serves scripted HTTP on a loopback port that the system picks. Each connection collects bytes
// until its request head is complete; serve() then records the head, chooses the response for the
// path or the default one, and answers it, parks it or leaves it hanging. Everything runs from Qt
// signals, so requests progress only while the event loop of this object's thread runs.
FeedServer::FeedServer()
{
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QUrl FeedServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

void FeedServer::setResponse(Response next)
{
    response = std::move(next);
}

void FeedServer::setResponse(const QByteArray& path, Response next)
{
    byPath.insert(path, std::move(next));
}

void FeedServer::serve(QTcpSocket* socket)
{
    // A head may come in several reads; the part received so far is kept as a property of the
    // socket until the blank line arrives.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    if (!head.contains("\r\n\r\n")) {
        socket->setProperty("head", head);
        return;
    }
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    received.append(head);
    // The second word of "GET /moved.xml HTTP/1.1" is the key, so a query string would count as
    // part of the path.
    const Response response = byPath.value(head.split(' ').value(1), this->response);
    if (response.hang)
        return;
    if (holding) {
        held.append({socket, response});
        return;
    }
    answer(socket, response);
}

void FeedServer::holdAnswers()
{
    holding = true;
}

void FeedServer::releaseAnswers()
{
    holding = false;
    // The list is emptied before answering. A client that left meanwhile has had its socket
    // deleted, which the QPointer shows as null.
    for (const auto& [socket, response] : std::exchange(held, {}))
        if (socket)
            answer(socket, response);
}

void FeedServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Scripted\r\nConnection: close\r\n";
    if (response.sendLength)
        answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers)
        answer += name + ": " + value + "\r\n";
    answer += "\r\n";
    socket->write(answer);
    socket->write(response.body);
    // Closes after the pending bytes are written; without Content-Length this is what ends the
    // body.
    socket->disconnectFromHost();
}
