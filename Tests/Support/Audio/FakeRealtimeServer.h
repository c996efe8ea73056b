// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QStringList>
#include <QWebSocketProtocol>

#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// A stand-in for the realtime service on 127.0.0.1, speaking TLS with a throwaway certificate that this process
// (and only it) trusts. It records every client event and answers with scripted server events. It lives on the
// thread that creates it (the test's main thread), so tests watch it with QTRY_*.
class FakeRealtimeServer final : public QObject {
    Q_OBJECT

public:
    enum class Mode {
        answer,
        // Accepts connections and never says a word, so the client's handshake never finishes.
        neverAnswerHandshake,
        // Answers with a certificate that nobody trusts.
        untrustedCertificate,
    };

    explicit FakeRealtimeServer(Mode mode = Mode::answer);
    ~FakeRealtimeServer() override;

    bool isListening() const;
    // "wss://127.0.0.1:<port>/v1/realtime".
    QString url() const;

    // ── What clients did ──
    int connectionCount() const;
    bool isClientConnected() const;
    // The opening request of the latest connection: its address and headers.
    QUrl requestUrl() const;
    QByteArray requestHeader(const QByteArray& name) const;
    // Client events of every connection in arrival order; frames that are not JSON objects are kept as raw text.
    QList<QJsonObject> events() const;
    QStringList eventTypes() const;
    QList<QJsonObject> eventsOfType(const QString& type) const;
    int count(const QString& type) const;
    QStringList rawFrames() const;
    void clearEvents();
    // The close code of the latest client that closed with a close frame.
    std::optional<int> closeCode() const;

    // ── Script ──
    // Whenever a client event of `clientType` arrives, answer with `replies`, in order.
    void onEvent(const QString& clientType, QList<QJsonObject> replies);
    void sendEvent(const QJsonObject& event);
    void sendText(const QString& text);
    void sendBinary(const QByteArray& data);
    // Ends the latest connection with a close frame.
    void closeClient(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    // Drops the latest connection without a close frame.
    void dropClient();

    // Makes this process trust the server's certificate; done by the constructor, callable earlier.
    static void trustCertificate();

Q_SIGNALS:
    void eventReceived(const QJsonObject& event);

private:
    void accept();
    void received(const QString& text);

    QWebSocketServer* server = nullptr;
    QTcpServer* silent = nullptr;
    QList<QTcpSocket*> silentClients;
    QWebSocket* client = nullptr;
    int connections = 0;
    QNetworkRequest request;
    QList<QJsonObject> recorded;
    QStringList raw;
    QMap<QString, QList<QJsonObject>> replies;
    std::optional<int> lastCloseCode;
};
