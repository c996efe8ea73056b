#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

// An HTTP server on 127.0.0.1 that answers every request with one scripted response. It runs on the thread
// that created it, so a test serves while it waits with QTRY_*.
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
    // The heads of the requests received so far.
    QList<QByteArray> requests() const { return received; }

private:
    void serve(QTcpSocket* socket);

    QTcpServer server;
    Response response;
    QList<QByteArray> received;
};
