// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/FakeRealtimeServer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>
#include <QWebSocketServer>

#include <mutex>
#include <stdexcept>

namespace {

// Hosts a local TLS WebSocket server that records what clients send and replies from a table keyed
// by event type. The constructor makes the process trust a generated certificate, then opens
// either the WebSocket server or a plain TCP one that stays mute. accept() makes each new socket
// the current client, received() records its text and sends the scripted replies, and the send and
// close methods act on that current client. Nothing is locked, so calls belong on the thread the
// object lives on.
struct Credentials {
    QSslCertificate certificate;
    QSslKey key;
};

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
Credentials makeCredentials()
{
    {
        // The folder is deleted when this scope ends; by then the certificate and key have been
        // read into memory.
        QTemporaryDir folder;
        const QString certPath = folder.filePath(QStringLiteral("cert.pem"));
        const QString keyPath = folder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // Also false when openssl could not be started, so a missing tool ends the test process
        // here just as a timeout or an error exit does.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            qFatal("openssl could not make a test certificate: %s", openssl.readAllStandardError().constData());
        QFile certFile(certPath);
        QFile keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            qFatal("the test certificate is unreadable");
        Credentials result {QSslCertificate(&certFile, QSsl::Pem), QSslKey(&keyFile, QSsl::Ec, QSsl::Pem)};
        // Loading bad PEM data raises no error; a null object is the sole sign of it.
        if (result.certificate.isNull() || result.key.isNull())
            qFatal("the test certificate did not load");
        return result;
    }
}

const Credentials& credentials()
{
    // Made on first use and kept for the process, so the certificate trustCertificate() installs
    // is the same one that servers in answer mode present.
    static const Credentials trusted = makeCredentials();
    return trusted;
}

const Credentials& untrustedCredentials()
{
    // A second pair that is never added to the trusted certificates, so a client that verifies its
    // peer rejects it.
    static const Credentials untrusted = makeCredentials();
    return untrusted;
}

} // namespace

void FakeRealtimeServer::trustCertificate()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Sockets take the default configuration when they are created, so this must run before a
        // client makes its socket. Running it once avoids adding the certificate again for each
        // server.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificate(credentials().certificate);
        QSslConfiguration::setDefaultConfiguration(config);
    });
}

FakeRealtimeServer::FakeRealtimeServer(Mode mode)
{
    trustCertificate();
    if (mode == Mode::neverAnswerHandshake) {
        silent = new QTcpServer(this);
        connect(silent, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = silent->nextPendingConnection()) {
                ++connections;
                // The TCP connection succeeds, but the socket is just kept and never written to,
                // so the client waits for a TLS reply until it gives up.
                silentClients.append(socket);
            }
        });
        silent->listen(QHostAddress::LocalHost);
        return;
    }
    server = new QWebSocketServer(QStringLiteral("FakeRealtime"), QWebSocketServer::SecureMode, this);
    QSslConfiguration config;
    const Credentials& own = mode == Mode::untrustedCertificate ? untrustedCredentials() : credentials();
    config.setLocalCertificate(own.certificate);
    config.setPrivateKey(own.key);
    // Clients have no certificate of their own to show, so the server does not ask for one.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    connect(server, &QWebSocketServer::newConnection, this, &FakeRealtimeServer::accept);
    server->listen(QHostAddress::LocalHost);
}

FakeRealtimeServer::~FakeRealtimeServer()
{
    // Done while the members still exist, because the disconnected handler writes to client and
    // lastCloseCode. abort() needs no closing handshake, which would take an event loop.
    if (client)
        client->abort();
    for (QTcpSocket* socket : std::as_const(silentClients))
        socket->abort();
}

bool FakeRealtimeServer::isListening() const
{
    // The constructor sets just one of server and silent, depending on the mode, so a null server
    // means silent is there.
    return server ? server->isListening() : silent->isListening();
}

QString FakeRealtimeServer::url() const
{
    const quint16 port = server ? server->serverPort() : silent->serverPort();
    return QStringLiteral("wss://127.0.0.1:%1/v1/realtime").arg(port);
}

void FakeRealtimeServer::accept()
{
    while (QWebSocket* socket = server->nextPendingConnection()) {
        ++connections;
        // The newer connection takes over without closing the older one. Cutting the older one's
        // signals means its later messages are not recorded and its end cannot change
        // lastCloseCode or client.
        if (client)
            client->disconnect(this);
        client = socket;
        request = socket->request();
        connect(socket, &QWebSocket::textMessageReceived, this, &FakeRealtimeServer::received);
        // Binary frames are kept as text but not parsed, so they never appear in events() or
        // trigger a reply.
        connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this](const QByteArray& data) { raw.append(QString::fromUtf8(data)); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            // An abnormal end leaves the earlier code in place: after a close with 1000, a
            // connection ending in this state still leaves 1000.
            if (socket->closeCode() != QWebSocketProtocol::CloseCodeAbnormalDisconnection)
                lastCloseCode = int(socket->closeCode());
            if (client == socket)
                client = nullptr;
            // Deferred, because the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

void FakeRealtimeServer::received(const QString& text)
{
    // Stored before parsing, so a frame that is not a JSON object is still seen: an object
    // followed by "hello" gives two raw frames and one event.
    raw.append(text);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject event = document.object();
    recorded.append(event);
    // Emitted before the replies are looked up, so a directly connected slot can still change them
    // with onEvent().
    Q_EMIT eventReceived(event);
    const auto scripted = replies.value(event.value(QLatin1String("type")).toString());
    for (const QJsonObject& reply : scripted)
        sendEvent(reply);
}

int FakeRealtimeServer::connectionCount() const
{
    return connections;
}

bool FakeRealtimeServer::isClientConnected() const
{
    return client && client->state() == QAbstractSocket::ConnectedState;
}

QUrl FakeRealtimeServer::requestUrl() const
{
    return request.url();
}

QByteArray FakeRealtimeServer::requestHeader(const QByteArray& name) const
{
    return request.rawHeader(name);
}

QList<QJsonObject> FakeRealtimeServer::events() const
{
    return recorded;
}

QStringList FakeRealtimeServer::eventTypes() const
{
    QStringList types;
    for (const QJsonObject& event : recorded)
        types.append(event.value(QLatin1String("type")).toString());
    return types;
}

QList<QJsonObject> FakeRealtimeServer::eventsOfType(const QString& type) const
{
    QList<QJsonObject> found;
    for (const QJsonObject& event : recorded)
        if (event.value(QLatin1String("type")).toString() == type)
            found.append(event);
    return found;
}

int FakeRealtimeServer::count(const QString& type) const
{
    return int(eventsOfType(type).size());
}

QStringList FakeRealtimeServer::rawFrames() const
{
    return raw;
}

void FakeRealtimeServer::clearEvents()
{
    // Connection count, last request, close code and scripted replies survive, so a test can clear
    // between steps without scripting again.
    recorded.clear();
    raw.clear();
}

std::optional<int> FakeRealtimeServer::closeCode() const
{
    return lastCloseCode;
}

void FakeRealtimeServer::onEvent(const QString& clientType, QList<QJsonObject> scripted)
{
    // Replaces any earlier script for this type, and stays in force for every later event of it
    // rather than being used up.
    replies.insert(clientType, std::move(scripted));
}

void FakeRealtimeServer::sendEvent(const QJsonObject& event)
{
    sendText(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void FakeRealtimeServer::sendText(const QString& text)
{
    // Without a client the text is dropped, not queued, so a test should wait for
    // isClientConnected() first.
    if (client)
        client->sendTextMessage(text);
}

void FakeRealtimeServer::sendBinary(const QByteArray& data)
{
    if (client)
        client->sendBinaryMessage(data);
}

void FakeRealtimeServer::closeClient(QWebSocketProtocol::CloseCode code)
{
    // Starts the closing handshake; client stays set until the disconnected signal arrives.
    if (client)
        client->close(code);
}

void FakeRealtimeServer::dropClient()
{
    if (client)
        client->abort();
}
