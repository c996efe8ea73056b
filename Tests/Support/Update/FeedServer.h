// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// An HTTP server on 127.0.0.1 that answers every request with one scripted response, or a path with a response
// of its own. It runs on the thread that created it, so a test serves while it waits with QTRY_*.
class FeedServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        using Headers = QList<QPair<QByteArray, QByteArray>>;

        Response(int status = 200, QByteArray body = {}, Headers headers = {}, bool sendLength = true)
            : status(status)
            , body(std::move(body))
            , headers(std::move(headers))
            , sendLength(sendLength)
        {
        }
        // Reads the request and never answers.
        static Response hanging()
        {
            Response response;
            response.hang = true;
            return response;
        }

        int status;
        QByteArray body;
        Headers headers; // further header fields
        bool sendLength; // without Content-Length, the body ends when the connection closes
        bool hang = false;
    };

    FeedServer();

    QUrl url(const QString& path = QStringLiteral("/appcast.xml")) const;
    void setResponse(Response response);
    // The response for requests of one path ("/moved.xml").
    void setResponse(const QByteArray& path, Response response);
    // While held, requests are received but not answered; releasing answers them.
    void holdAnswers();
    void releaseAnswers();
    // The heads of the requests received so far.
    QList<QByteArray> requests() const { return received; }

private:
    void serve(QTcpSocket* socket);
    static void answer(QTcpSocket* socket, const Response& response);

    QTcpServer server;
    Response response;
    QHash<QByteArray, Response> byPath;
    bool holding = false;
    QList<QPair<QPointer<QTcpSocket>, Response>> held;
    QList<QByteArray> received;
};
