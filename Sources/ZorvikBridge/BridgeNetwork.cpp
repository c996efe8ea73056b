// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/BridgeNetwork.h"

#include "ZorvikBridge/HttpResponseReader.h"

#include <QHash>
#include <QList>
#include <QNetworkProxy>
#include <QTcpSocket>

#include <poll.h>

#include <map>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// A kept-alive connection is reused only this soon after its last answer, well inside the idle limits of
// common HTTP servers, so that a server does not decide to close it while a request is on its way.
constexpr Clock::Duration reuseWithin = 2s;
constexpr qsizetype maxIdleConnections = 8;

// One request under way, on its own connection.
struct Exchange {
    BridgeNetwork::Done done;
    HttpResponseReader reader {BrainAnswer::maxBodySize};
    Clock::Duration timeout {};
    Clock::TimePoint lastHeard {};

    Clock::TimePoint deadline() const { return lastHeard + timeout; }
};

QByteArray requestBytes(const BridgeNetwork::Call& call, const QByteArray& host, const QByteArray& authorization)
{
    QByteArray request;
    request.reserve(256 + (call.body ? call.body->size() : 0));
    request += call.method + " /" + call.path.toUtf8();
    if (!call.query.isEmpty())
        request += '?' + call.query;
    request += " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (call.authorize && !authorization.isEmpty())
        request += "Authorization: " + authorization + "\r\n";
    if (call.body) {
        request += "Content-Type: " + call.contentType + "\r\n";
        request += "Content-Length: " + QByteArray::number(call.body->size()) + "\r\n\r\n";
        request += *call.body;
    } else {
        request += call.method == "GET" ? "\r\n" : "Content-Length: 0\r\n\r\n";
    }
    return request;
}

} // namespace

struct BridgeNetwork::Wire : std::enable_shared_from_this<BridgeNetwork::Wire> {
    struct Idle {
        QTcpSocket* socket;
        Clock::TimePoint since;
    };

    QString host;
    quint16 port;
    QByteArray hostHeader;
    QByteArray authorization;
    Clock& clock;
    QObject* context;
    QHash<QTcpSocket*, std::shared_ptr<Exchange>> running;
    QList<Idle> idle; // oldest first
    std::optional<Clock::TimePoint> sweepDue; // the earliest timeout check already scheduled

    Wire(const QUrl& base, QByteArray authorization, Clock& clock, QObject* context)
        : host(base.host())
        , port(quint16(base.port()))
        , hostHeader(base.authority(QUrl::FullyEncoded).toLatin1())
        , authorization(std::move(authorization))
        , clock(clock)
        , context(context)
    {
    }

    void start(const Call& call, Done done);
    QTcpSocket* takeIdle();
    QTcpSocket* connectNew();
    void park(QTcpSocket* socket);
    void discard(QTcpSocket* socket);
    void readable(QTcpSocket* socket);
    void closed(QTcpSocket* socket);
    void broken(QTcpSocket* socket, QAbstractSocket::SocketError error);
    void armSweep(Clock::TimePoint due);
    void sweep();
    void finish(QTcpSocket* socket, BrainAnswer answer, bool reusable);
    void fail(QTcpSocket* socket, const QString& why) { finish(socket, BrainAnswer::transportFailure(why), false); }
    void failReading(QTcpSocket* socket, const HttpResponseReader& reader)
    {
        finish(socket,
            reader.oversized() ? BrainAnswer::overLimit(reader.failure())
                               : BrainAnswer::transportFailure(reader.failure()),
            false);
    }
    void shutDown();
};

// One thread per clock for as long as some client uses it; the last client to go ends it (after its own
// shutdown, which is queued first).
std::shared_ptr<SerialQueue> BridgeNetwork::sharedQueue(Clock& clock)
{
    static std::mutex lock;
    static std::map<Clock*, std::weak_ptr<SerialQueue>> queues;
    std::lock_guard guard(lock);
    std::erase_if(queues, [](const auto& entry) { return entry.second.expired(); }); // clocks long gone
    std::weak_ptr<SerialQueue>& slot = queues[&clock];
    std::shared_ptr<SerialQueue> queue = slot.lock();
    if (!queue) {
        queue = std::make_shared<SerialQueue>(QStringLiteral("com.zorvik.bridge.network"), clock);
        slot = queue;
    }
    return queue;
}

BridgeNetwork::BridgeNetwork(const QUrl& base, QByteArray authorization, Clock& clock)
    : queue(sharedQueue(clock))
    , wire(std::make_shared<Wire>(base, std::move(authorization), clock, queue->context()))
{
}

BridgeNetwork::~BridgeNetwork()
{
    queue->async([wire = wire] { wire->shutDown(); });
}

void BridgeNetwork::send(Call call, Done done)
{
    queue->async([wire = wire, call = std::move(call), done = std::move(done)]() mutable {
        wire->start(call, std::move(done));
    });
}

bool BridgeNetwork::canCarryAnother(const QTcpSocket& socket)
{
    if (socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() != 0)
        return false;
    // Anything to report on a resting connection (a close, a reset, stray bytes) rules it out.
    pollfd watch {int(socket.socketDescriptor()), POLLIN | POLLRDHUP, 0};
    return ::poll(&watch, 1, 0) == 0;
}

void BridgeNetwork::Wire::start(const Call& call, Done done)
{
    QTcpSocket* socket = takeIdle();
    if (!socket)
        socket = connectNew();
    auto exchange = std::make_shared<Exchange>();
    exchange->done = std::move(done);
    exchange->timeout = std::max(call.timeout, Clock::Duration(1));
    exchange->lastHeard = clock.now();
    running.insert(socket, exchange);
    socket->write(requestBytes(call, hostHeader, authorization));
    // On an open connection, hand the request to the system now rather than on the next turn of the loop.
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->flush();
    armSweep(exchange->deadline());
}

QTcpSocket* BridgeNetwork::Wire::takeIdle()
{
    while (!idle.isEmpty()) {
        const Idle newest = idle.takeLast();
        if (clock.now() - newest.since < reuseWithin && canCarryAnother(*newest.socket))
            return newest.socket;
        discard(newest.socket);
    }
    return nullptr;
}

QTcpSocket* BridgeNetwork::Wire::connectNew()
{
    auto* socket = new QTcpSocket;
    socket->setProxy(QNetworkProxy::NoProxy);
    // Connected once for the socket's whole life; whether it is carrying a request or resting decides.
    QObject::connect(socket, &QTcpSocket::connected, socket,
        [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { readable(socket); });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { closed(socket); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
        [this, socket](QAbstractSocket::SocketError error) { broken(socket, error); });
    socket->connectToHost(host, port);
    return socket;
}

void BridgeNetwork::Wire::park(QTcpSocket* socket)
{
    idle.append({socket, clock.now()});
    if (idle.size() > maxIdleConnections)
        discard(idle.takeFirst().socket);
}

void BridgeNetwork::Wire::discard(QTcpSocket* socket)
{
    idle.removeIf([socket](const Idle& entry) { return entry.socket == socket; });
    QObject::disconnect(socket, nullptr, socket, nullptr);
    socket->abort();
    socket->deleteLater();
}

void BridgeNetwork::Wire::readable(QTcpSocket* socket)
{
    const std::shared_ptr<Exchange> exchange = running.value(socket);
    if (!exchange) {
        discard(socket); // a resting connection talking out of turn cannot carry another request
        return;
    }
    exchange->lastHeard = clock.now();
    switch (exchange->reader.feed(socket->readAll())) {
    case HttpResponseReader::Progress::needMore:
        return;
    case HttpResponseReader::Progress::complete:
        finish(
            socket, BrainAnswer::http(exchange->reader.status(), exchange->reader.body()), exchange->reader.reusable());
        return;
    case HttpResponseReader::Progress::failed:
        failReading(socket, exchange->reader);
        return;
    }
}

void BridgeNetwork::Wire::closed(QTcpSocket* socket)
{
    const std::shared_ptr<Exchange> exchange = running.value(socket);
    if (!exchange) {
        discard(socket);
        return;
    }
    HttpResponseReader& reader = exchange->reader;
    if (reader.feed(socket->readAll()) != HttpResponseReader::Progress::failed
        && reader.closed() == HttpResponseReader::Progress::complete)
        finish(socket, BrainAnswer::http(reader.status(), reader.body()), false);
    else
        failReading(socket, reader);
}

void BridgeNetwork::Wire::broken(QTcpSocket* socket, QAbstractSocket::SocketError error)
{
    // A peer that closes is handled once the connection is gone: a body may run until the close.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    if (running.contains(socket))
        fail(socket, socket->errorString());
    else
        discard(socket);
}

// One timer for all requests: it fires at the earliest deadline, fails what has been silent too long and
// schedules itself for the next deadline. A request that hears from the brain moves its own deadline on.
void BridgeNetwork::Wire::armSweep(Clock::TimePoint due)
{
    if (sweepDue && *sweepDue <= due)
        return;
    sweepDue = due;
    const auto delay = std::chrono::ceil<Clock::Duration>(due - clock.now());
    clock.schedule(std::max(delay, Clock::Duration::zero()), context, [weak = weak_from_this(), due] {
        const std::shared_ptr<Wire> wire = weak.lock();
        if (!wire)
            return;
        if (wire->sweepDue == due)
            wire->sweepDue.reset();
        wire->sweep();
    });
}

void BridgeNetwork::Wire::sweep()
{
    const Clock::TimePoint now = clock.now();
    QList<std::pair<QTcpSocket*, Clock::Duration>> silent;
    std::optional<Clock::TimePoint> next;
    for (auto it = running.cbegin(); it != running.cend(); ++it) {
        const Clock::TimePoint deadline = it.value()->deadline();
        if (deadline <= now)
            silent.append({it.key(), it.value()->timeout});
        else if (!next || deadline < *next)
            next = deadline;
    }
    for (const auto& [socket, timeout] : silent)
        fail(socket, QStringLiteral("the brain sent nothing for %1 s").arg(double(timeout.count()) / 1000.0));
    if (next)
        armSweep(*next);
}

void BridgeNetwork::Wire::finish(QTcpSocket* socket, BrainAnswer answer, bool reusable)
{
    const std::shared_ptr<Exchange> exchange = running.take(socket);
    if (!exchange)
        return;
    if (reusable && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0
        && socket->bytesAvailable() == 0)
        park(socket);
    else
        discard(socket);
    const Done done = std::move(exchange->done);
    done(std::move(answer));
}

void BridgeNetwork::Wire::shutDown()
{
    const auto stranded = std::exchange(running, {});
    for (auto it = stranded.begin(); it != stranded.end(); ++it) {
        QObject::disconnect(it.key(), nullptr, it.key(), nullptr);
        it.key()->abort();
        delete it.key();
        const Done done = std::move(it.value()->done);
        done(BrainAnswer::transportFailure(QStringLiteral("the brain client was shut down")));
    }
    for (const Idle& entry : std::exchange(idle, {})) {
        QObject::disconnect(entry.socket, nullptr, entry.socket, nullptr);
        entry.socket->abort();
        delete entry.socket;
    }
}
