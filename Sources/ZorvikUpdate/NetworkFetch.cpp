// SPDX-License-Identifier: Apache-2.0

#include "ZorvikUpdate/NetworkFetch.h"

#include "ZorvikKit/Log.h"
#include "ZorvikUpdate/UpdateAddress.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPromise>

namespace {

// One read in progress. Whatever way it ends (answer, failure, or the network thread going away with it),
// its future receives exactly one result.
struct Request {
    // The worker thread answers this once the read has been handed over; the caller holds only the
    // future taken from it.
    QPromise<std::optional<QByteArray>> promise;
    QByteArray body;
    std::shared_ptr<WorkItem> deadline;
    QString failure; // why the read was abandoned, logged when the reply ends
    int hops = 0; // redirects followed

    // The promise is started at once so that a result can be added whenever the read ends, even if
    // no GET was ever sent.
    Request() { promise.start(); }
    // Runs when the last handler or queued task holding the request is gone. Without it, an
    // unanswered promise would cancel its future on destruction.
    ~Request() { finish(std::nullopt); }

    void finish(std::optional<QByteArray> result)
    {
        // Only the first call counts, so the destructor may call this again after a normal end.
        if (done)
            return;
        done = true;
        if (deadline)
            deadline->cancel();
        promise.addResult(std::move(result));
        promise.finish();
    }

private:
    bool done = false;
};

std::optional<QByteArray> outcome(QNetworkReply* reply, Request& request)
{
    // Checked first: an abandoned reply was aborted and reports a cancellation error too, which
    // would hide the real reason in the log.
    if (!request.failure.isEmpty()) {
        Log::write(QStringLiteral("[ZorvikUpdate] ") + request.failure);
        return std::nullopt;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Comes before the error check because Qt also reports a 404 as an error; this way the log
    // names the status. A redirect without a Location ends here as well.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        Log::write(QStringLiteral("[ZorvikUpdate] The update feed answered with HTTP status %1.").arg(status.toInt()));
        return std::nullopt;
    }
    // Catches reads without a status, such as a failed connection, and those that broke off after
    // a 200, whose partial body must not pass for a feed.
    if (reply->error() != QNetworkReply::NoError) {
        Log::write(
            QStringLiteral("[ZorvikUpdate] The update feed could not be read: ") + Log::escaped(reply->errorString()));
        return std::nullopt;
    }
    if (!status.isValid()) {
        Log::write(QStringLiteral("[ZorvikUpdate] The update feed did not answer over HTTP."));
        return std::nullopt;
    }
    return std::move(request.body);
}

// Feeds on this computer are read directly; any other goes through whatever proxy the system names for it.
class FeedProxies final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        const QString host = query.peerHostName();
        if (host == u"localhost" || QHostAddress(host).isLoopback())
            return {QNetworkProxy::NoProxy};
        return systemProxyForQuery(query);
    }
};

} // namespace

// Lives on the queue's thread, where reads start and the replies' signals are handled, so its
// state needs no lock.
class NetworkFetch::Worker : public QObject {
public:
    Worker(Clock& clock, qsizetype maximumBody)
        : clock(clock)
        , maximumBody(maximumBody)
    {
    }

    // Sends one GET and wires up its reply. Each redirect calls this again with the same request,
    // which carries the promise, the deadline and the hop count from one reply to the next.
    void start(const QUrl& url, const std::shared_ptr<Request>& request)
    {
        // Created on the first read, and so on the thread that uses it. As a child it is deleted
        // together with the worker.
        if (!network) {
            network = new QNetworkAccessManager(this);
            network->setProxyFactory(new FeedProxies);
            // Redirects are followed here, each hop checked before it is taken.
            network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        QNetworkRequest httpRequest(url);
        httpRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        httpRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        QNetworkReply* reply = network->get(httpRequest);

        // Records the reason before aborting, since abort() can run the finished handler at once.
        // Only the first reason is kept. The pointer is weak because the request holds the
        // deadline that uses this closure; a strong one could keep the request alive for good.
        const auto abandon = [reply, weak = std::weak_ptr(request)](const QString& why) {
            if (const auto request = weak.lock(); request && request->failure.isEmpty())
                request->failure = why;
            reply->abort();
        };
        const QString tooLarge
            = QStringLiteral("The update feed is larger than %1 bytes; it was not read.").arg(maximumBody);

        // The deadline moves on with every sign of progress: a new hop, an answer's head, part of its body.
        const auto progressed = [this, reply, abandon, weak = std::weak_ptr(request)] {
            const auto request = weak.lock();
            if (!request)
                return;
            // The old deadline must go first or it would still fire: with 15 s allowed, an
            // answer's head arriving at 10 s moves the limit to 25 s.
            if (request->deadline)
                request->deadline->cancel();
            request->deadline = clock.schedule(timeout, reply, [abandon] {
                abandon(QStringLiteral("The update feed did not answer within %1 s.").arg(timeout.count()));
            });
        };
        // Arms the deadline before anything has arrived, so connecting and waiting for the head
        // are covered too.
        progressed();
        connect(
            reply, &QNetworkReply::metaDataChanged, reply, [reply, abandon, progressed, tooLarge, limit = maximumBody] {
                progressed();
                const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
                // An announced length over the limit ends the read early; a missing one passes and
                // is left to the count of received bytes.
                if (length.isValid() && length.toLongLong() > limit)
                    abandon(tooLarge);
            });
        // Counts what really arrives, since the length may be absent or, for a compressed answer,
        // describe fewer bytes than the reader gets. This handler's strong pointer helps keep the
        // request alive as long as the reply.
        connect(reply, &QNetworkReply::readyRead, reply,
            [reply, request, abandon, progressed, tooLarge, limit = maximumBody] {
                progressed();
                request->body += reply->readAll();
                if (request->body.size() > limit) {
                    request->body.clear();
                    abandon(tooLarge);
                }
            });
        // Success, error and abort all arrive here. The reply is still emitting its signal, so its
        // deletion is deferred.
        connect(reply, &QNetworkReply::finished, reply, [this, reply, request] {
            reply->deleteLater();
            if (const std::optional<QUrl> next = redirection(reply, *request)) {
                // The redirect answer's own body is dropped, or it would stand in front of the
                // feed's.
                request->body.clear();
                start(*next, request);
                return;
            }
            if (request->failure.isEmpty())
                request->body += reply->readAll();
            request->finish(outcome(reply, *request));
        });
    }

private:
    // Where a redirect answer sends the read next, when it is a hop that may be taken; a hop that may not ends
    // the read with a log line.
    static std::optional<QUrl> redirection(QNetworkReply* reply, Request& request)
    {
        // A reply without a status gives 0 here, which is no redirect.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!request.failure.isEmpty() || !redirect || location.isEmpty())
            return std::nullopt;
        // A relative Location is resolved against the answering address: "/b.xml" keeps its scheme
        // and host.
        const QUrl next = reply->url().resolved(QUrl::fromEncoded(location));
        // Counted before the comparison: the fifth redirect is still taken, the sixth sets the
        // failure that `outcome` then logs.
        if (++request.hops > maximumRedirects)
            request.failure = QStringLiteral("The update feed redirected more than %1 times.").arg(maximumRedirects);
        else if (!UpdateAddress::isAllowed(next))
            request.failure = QStringLiteral("The update feed redirected to %1, which is not read: only https "
                                             "addresses (or http on this computer) are.")
                                  .arg(Log::escaped(next.toDisplayString()));
        else
            return next;
        return std::nullopt;
    }

    // Must outlive the worker, which schedules deadlines on it.
    Clock& clock;
    const qsizetype maximumBody;
    QNetworkAccessManager* network = nullptr;
};

NetworkFetch::NetworkFetch(Clock& clock, qsizetype maximumBody)
    : queue(QStringLiteral("com.zorvik.update.network"), clock)
    , worker(new Worker(clock, maximumBody))
{
    // Done before any read can be queued, while the worker still belongs to the constructing
    // thread, as moveToThread requires.
    worker->moveToThread(queue.context()->thread());
}

// The worker is deleted on the thread it lives on, because its manager and replies may be in use
// there.
NetworkFetch::~NetworkFetch()
{
    // Queued after every read already handed over; replies still open end with their futures answered.
    queue.async([worker = worker] { delete worker; });
}

QFuture<std::optional<QByteArray>> NetworkFetch::get(const QUrl& url)
{
    auto request = std::make_shared<Request>();
    // Taken before the request is handed over, as the worker may finish it at any moment
    // afterwards.
    QFuture<std::optional<QByteArray>> future = request->promise.future();
    if (!UpdateAddress::isAllowed(url)) {
        Log::write(QStringLiteral("[ZorvikUpdate] Refusing to read ") + Log::escaped(url.toDisplayString())
            + QStringLiteral(": only https addresses (or http on this computer) are read."));
        request->finish(std::nullopt);
        return future;
    }
    // The task shares ownership of the request, so even if it were dropped without running, the
    // future would get its empty result.
    queue.async([worker = worker, url, request] { worker->start(url, request); });
    return future;
}
