#include "ZorvikBridge/BridgeNetwork.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// One request under way.
struct Pending {
    BridgeNetwork::Done done;
    QByteArray body;
    bool tooLarge = false;

    void complete(BrainAnswer answer)
    {
        if (!done)
            return;
        BridgeNetwork::Done callback = std::move(done);
        done = nullptr;
        callback(std::move(answer));
    }
};

// An HTTP status line arrived and the body came in whole. A 4xx or 5xx status is an answer too; Qt reports
// it as an error of its own, while connection-level errors and malformed answers are failures.
bool isHttpAnswer(const QNetworkReply* reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    const QNetworkReply::NetworkError error = reply->error();
    const bool connectionLevel
        = error >= QNetworkReply::ConnectionRefusedError && error <= QNetworkReply::UnknownNetworkError;
    return !connectionLevel && error != QNetworkReply::ProtocolFailure;
}

} // namespace

struct BridgeNetwork::Wire {
    QUrl base;
    QByteArray authorization;
    QNetworkAccessManager* manager = nullptr;
    QHash<QNetworkReply*, std::shared_ptr<Pending>> inFlight;

    void start(const Call& call, Done done);
    void finish(QNetworkReply* reply);
    void shutDown();
};

BridgeNetwork::BridgeNetwork(QUrl base, QByteArray authorization)
    : queue(QStringLiteral("com.zorvik.bridge.network"))
    , wire(std::make_shared<Wire>())
{
    wire->base = std::move(base);
    wire->authorization = std::move(authorization);
}

BridgeNetwork::~BridgeNetwork()
{
    queue.async([wire = wire] { wire->shutDown(); });
}

void BridgeNetwork::send(Call call, Done done)
{
    queue.async([wire = wire, call = std::move(call), done = std::move(done)]() mutable {
        wire->start(call, std::move(done));
    });
}

void BridgeNetwork::Wire::start(const Call& call, Done done)
{
    if (!manager) {
        // Created here so that it lives on the network thread.
        manager = new QNetworkAccessManager;
        manager->setProxy(QNetworkProxy::NoProxy);
    }

    QUrl url = base;
    url.setPath(QLatin1Char('/') + call.path);
    if (!call.query.isEmpty())
        url.setQuery(call.query);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(std::max<qint64>(1, call.timeout.count())));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);

    QNetworkReply* reply;
    if (call.body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, call.contentType);
        reply = manager->sendCustomRequest(request, call.method, *call.body);
    } else if (call.method == "GET") {
        reply = manager->get(request);
    } else {
        // Without any data: a POST given even an empty body gets a made-up Content-Type.
        reply = manager->sendCustomRequest(request, call.method);
    }

    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    inFlight.insert(reply, pending);

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, pending] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > BrainAnswer::maxBodySize) {
            pending->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, pending] {
        if (pending->tooLarge)
            return;
        if (pending->body.size() + reply->bytesAvailable() > BrainAnswer::maxBodySize) {
            pending->tooLarge = true;
            reply->abort();
            return;
        }
        pending->body += reply->readAll();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] { finish(reply); });
}

void BridgeNetwork::Wire::finish(QNetworkReply* reply)
{
    const std::shared_ptr<Pending> pending = inFlight.take(reply);
    reply->deleteLater();
    if (!pending)
        return;
    if (!pending->tooLarge && pending->body.size() + reply->bytesAvailable() > BrainAnswer::maxBodySize)
        pending->tooLarge = true;
    if (pending->tooLarge) {
        pending->complete(BrainAnswer::transportFailure(QStringLiteral("the brain's answer is larger than 8 MiB")));
        return;
    }
    if (!isHttpAnswer(reply)) {
        pending->complete(BrainAnswer::transportFailure(reply->errorString()));
        return;
    }
    pending->body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    pending->complete(BrainAnswer::http(status, std::move(pending->body)));
}

void BridgeNetwork::Wire::shutDown()
{
    const auto stranded = std::exchange(inFlight, {});
    for (auto it = stranded.begin(); it != stranded.end(); ++it) {
        it.value()->complete(BrainAnswer::transportFailure(QStringLiteral("the brain client was shut down")));
        it.key()->disconnect();
        it.key()->abort();
    }
    delete manager; // deletes its replies
    manager = nullptr;
}
