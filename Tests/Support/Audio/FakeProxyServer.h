// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/SerialQueue.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <mutex>

// A text-to-speech proxy on a loopback port, for tests: it records every request and answers each with the
// scripted response (or never answers, to stand for a proxy that hangs, or answers when the test says so). It
// serves from a thread of its own, so it answers whether or not the test runs its event loop.
class FakeProxyServer final {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray contentType = QByteArrayLiteral("audio/mpeg");
        QByteArray body = QByteArrayLiteral("ID3 fake mp3");
        bool hang = false;
        bool held = false; // answered by `release`
    };

    FakeProxyServer();
    ~FakeProxyServer();

    // "http://127.0.0.1:<port>"
    QUrl url() const;
    void setResponse(Response response);
    QList<Request> requests() const;
    int connectionCount() const;
    // Answers the requests whose responses were held.
    void release();

private:
    void serve(QTcpSocket* socket);
    static void answer(QTcpSocket* socket, const Response& response);

    SerialQueue thread {QStringLiteral("com.zorvik.test.proxy")};
    QTcpServer* server = nullptr; // lives on `thread`
    quint16 port = 0;
    mutable std::mutex lock;
    Response response;
    QList<Request> received;
    QList<std::pair<QTcpSocket*, Response>> heldAnswers; // on `thread`
    int connections = 0;
};
