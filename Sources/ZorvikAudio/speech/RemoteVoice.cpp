// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/RemoteVoice.h"

#include "ZorvikKit/Log.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Text.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <atomic>

namespace {

QString environmentValue(const QProcessEnvironment& environment, const QString& name)
{
    return environment.contains(name) ? environment.value(name) : QString();
}

// "localhost" is matched by name because QHostAddress parses only literal addresses. Any other
// host name gives a null address and counts as remote, without a DNS lookup.
bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// One manager per network thread, created there on first use; no system proxy, so the credential goes only
// where the address says.
QNetworkAccessManager* managerFor(QObject* context)
{
    // The manager is found again as a direct child of the thread's context object, which also owns
    // it and deletes it.
    auto* manager = context->findChild<QNetworkAccessManager*>(QString(), Qt::FindDirectChildrenOnly);
    if (!manager) {
        manager = new QNetworkAccessManager(context);
        manager->setProxy(QNetworkProxy::NoProxy);
    }
    return manager;
}

} // namespace

// One request, shared between the caller's side and the network thread. Epoch, text and fallback
// never change and the cancel flag is atomic, so these need no lock; reply and timeout are left to
// the network thread.
class RemoteVoice::Fetch {
public:
    Fetch(quint64 epoch, QString text, Fallback fallback)
        : epoch(epoch)
        , text(std::move(text))
        , fallback(std::move(fallback))
    {
    }

    const quint64 epoch;
    const QString text;
    const Fallback fallback;
    std::atomic<bool> cancelled {false};
    // Network thread only.
    QPointer<QNetworkReply> reply;
    std::shared_ptr<WorkItem> timeout;
};

// Gives a configuration only when address and token are both present and the address may receive
// the token. Otherwise there is none, and speak() passes its text straight to the fallback.
std::optional<RemoteVoice::Config> RemoteVoice::Config::fromEnvironment(const QProcessEnvironment& environment)
{
    QString base = Text::trimmed(environmentValue(environment, QStringLiteral("HALVO_PROXY_URL")));
    const QString primary = environmentValue(environment, QStringLiteral("HALVO_TOKEN"));
    const QString token = Text::trimmed(
        primary.isEmpty() ? environmentValue(environment, QStringLiteral("ANTHROPIC_API_KEY")) : primary);
    if (base.isEmpty() || token.isEmpty())
        return std::nullopt;
    // A base ending in two slashes loses both, so the path added below does not start with a
    // doubled slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/v1/speech"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // https is accepted for any host, plain http only for this machine, where the credential does
    // not cross a network.
    if (scheme != u"https" && !(scheme == u"http" && isLoopbackHost(url.host()))) {
        Log::write(QStringLiteral("[ZorvikAudio] speech proxy off: HALVO_PROXY_URL must be an https address (or one "
                                  "on this machine) for the credential to be sent to it"));
        return std::nullopt;
    }
    return Config {url, token, Text::trimmed(environmentValue(environment, QStringLiteral("HALVO_PROXY_VOICE_NAME")))};
}

std::shared_ptr<RemoteVoice> RemoteVoice::create(
    std::optional<Config> config, std::shared_ptr<ClipOutput> output, Clock& clock)
{
    return std::shared_ptr<RemoteVoice>(
        new RemoteVoice(std::move(config), std::move(output), clock), [](RemoteVoice* doomed) {
            // A queue cannot wind itself down from its own thread.
            if (doomed->network.isCurrent())
                Main::post([doomed] { delete doomed; });
            else
                delete doomed;
        });
}

RemoteVoice::RemoteVoice(std::optional<Config> config, std::shared_ptr<ClipOutput> output, Clock& clock)
    : settings(std::move(config))
    , output(std::move(output))
    , clock(clock)
{
}

RemoteVoice::~RemoteVoice()
{
    std::shared_ptr<ClipPlayer> playing;
    {
        std::lock_guard guard(lock);
        playing = std::exchange(player, nullptr);
    }
    if (playing)
        playing->stop();
}

// Registers the new request under the lock, cancels the one before it and leaves the sending to
// the network thread. The outcome comes back through answered(), which ends in play() or fail().
void RemoteVoice::speak(const QString& text, Fallback fallback)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return;
    if (!settings) {
        // Without a configuration the fallback runs at once, on the caller's thread.
        if (fallback)
            fallback(trimmed);
        return;
    }
    std::shared_ptr<Fetch> fetch;
    std::shared_ptr<Fetch> previous;
    {
        std::lock_guard guard(lock);
        // The raised epoch is stored in the request. If request 3 is overtaken by request 4, the
        // comparisons in play() and fail() drop whatever 3 still delivers.
        fetch = std::make_shared<Fetch>(++epoch, trimmed, std::move(fallback));
        requestInFlight = true;
        previous = std::exchange(fetchTask, fetch);
    }
    // Audio of an earlier request that is still playing goes on until this request's audio replaces it.
    if (previous)
        cancel(previous);
    network.async([weak = weak_from_this(), fetch] {
        if (auto self = weak.lock())
            self->send(fetch);
    });
}

void RemoteVoice::stop()
{
    std::shared_ptr<Fetch> fetch;
    std::shared_ptr<ClipPlayer> playing;
    {
        std::lock_guard guard(lock);
        // Raising the epoch also silences the fallback of the stopped request, since fail() calls
        // it only for the current one.
        ++epoch;
        requestInFlight = false;
        fetch = std::exchange(fetchTask, nullptr);
        playing = std::exchange(player, nullptr);
    }
    if (fetch)
        cancel(fetch);
    if (playing)
        playing->stop();
}

bool RemoteVoice::isSpeaking() const
{
    std::lock_guard guard(lock);
    return requestInFlight || (player && player->isPlaying());
}

bool RemoteVoice::looksLikeAudio(const QByteArray& data, const QString& contentType)
{
    // The content type decides first and must already be in lower case, as answered() passes it.
    // The bytes are examined only when the type says nothing useful.
    if (contentType.startsWith(u"audio/") || contentType.startsWith(u"application/octet-stream"))
        return true;
    if (data.size() < 3)
        return false;
    const auto first = quint8(data[0]);
    const auto second = quint8(data[1]);
    // A frame sync has its first eleven bits set: 0xFF 0xFB passes, while 0xFF 0xD8 does not, as
    // 0xD8 is below 0xE0.
    if (first == 0xFF)
        return second >= 0xE0; // an MPEG audio frame sync
    return data.startsWith("ID3");
}

void RemoteVoice::cancel(const std::shared_ptr<Fetch>& fetch)
{
    // Set at once on the calling thread, so a send() still waiting in the queue returns without
    // posting. The timer and the reply belong to the network thread and are dealt with there.
    fetch->cancelled = true;
    network.async([fetch] {
        if (fetch->timeout)
            fetch->timeout->cancel();
        // Aborting makes the reply emit finished; answered() then sees the cancel flag and returns
        // without calling the fallback.
        if (QNetworkReply* reply = fetch->reply)
            reply->abort();
    });
}

// Runs on the network thread, where the manager, the reply and the timer live.
void RemoteVoice::send(const std::shared_ptr<Fetch>& fetch)
{
    if (fetch->cancelled)
        return;
    QNetworkRequest request(settings->speechURL);
    request.setRawHeader("x-api-key", settings->token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // A redirect would carry the credential to wherever it points; it counts as a failed request instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QJsonObject body {{QStringLiteral("input"), fetch->text}};
    // A blank voice name is left out of the body instead of being sent as an empty string.
    if (!settings->voice.isEmpty())
        body.insert(QStringLiteral("voice"), settings->voice);

    QObject* context = network.context();
    QNetworkReply* reply = managerFor(context)->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    fetch->reply = reply;
    // The time-out counts from the last sign of progress.
    auto rearm = [time = &clock, fetch, context] {
        // Each sign of progress replaces the running timer, so a long transfer may take more than
        // requestTimeout in all as long as it keeps moving.
        if (fetch->timeout)
            fetch->timeout->cancel();
        // The guarded pointer turns null when the reply is deleted, so a late timer does nothing.
        // A time-out does not set the cancel flag, so the aborted reply ends in fail() and its
        // text goes to the fallback.
        QPointer<QNetworkReply> watched = fetch->reply;
        fetch->timeout = time->schedule(Clock::seconds(requestTimeout), context, [watched] {
            if (watched)
                watched->abort();
        });
    };
    rearm();
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, rearm);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, rearm);
    // The handler holds only a weak pointer to the voice. If the voice is gone, the answer is
    // ignored, but the timer is still cancelled and the reply still released.
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak = weak_from_this(), fetch] {
        if (fetch->timeout)
            fetch->timeout->cancel();
        if (auto self = weak.lock())
            self->answered(fetch);
        if (fetch->reply)
            fetch->reply->deleteLater();
    });
}

void RemoteVoice::answered(const std::shared_ptr<Fetch>& fetch)
{
    QNetworkReply* reply = fetch->reply;
    if (!reply || fetch->cancelled)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is invalid when no HTTP answer came at all. Redirects are not followed, so they
    // also land here with their 3xx code.
    if (!status.isValid() || status.toInt() != 200) {
        fail(fetch);
        return;
    }
    const QByteArray audio = reply->readAll();
    const QString contentType = QString::fromLatin1(reply->rawHeader("Content-Type")).toLower();
    // A status of 200 arrives with the headers, so the transfer may still break off later; the
    // error check keeps half a clip from being played.
    if (reply->error() != QNetworkReply::NoError || !looksLikeAudio(audio, contentType)) {
        fail(fetch);
        return;
    }
    play(audio, fetch);
}

void RemoteVoice::play(const QByteArray& audio, const std::shared_ptr<Fetch>& fetch)
{
    auto candidate = output->makePlayer(audio, [weak = weak_from_this()](ClipPlayer* done) {
        if (auto self = weak.lock())
            self->finished(done);
    });
    if (!candidate) {
        fail(fetch);
        return;
    }
    std::shared_ptr<ClipPlayer> replaced;
    bool started = false;
    {
        std::lock_guard guard(lock);
        // The new player is dropped unplayed and the fallback stays silent, because this text is
        // no longer wanted.
        if (epoch != fetch->epoch)
            return; // a newer request or a stop won
        requestInFlight = false;
        // The earlier clip gives way here even if the new one then fails to start. Once swapped
        // out, it no longer matches in finished().
        replaced = std::exchange(player, candidate);
        started = player->play();
        if (!started)
            player.reset();
    }
    if (replaced)
        replaced->stop();
    if (!started) {
        // The lock was released after the failed start, so the epoch is read again: a stop() in
        // between must keep the fallback from speaking.
        bool current = false;
        {
            std::lock_guard guard(lock);
            current = epoch == fetch->epoch;
        }
        if (current && fetch->fallback)
            fetch->fallback(fetch->text);
    }
}

// Ends the current request without audio and passes the whole text on. The fallback runs on the
// network thread and outside the lock, so it may call back into this object.
void RemoteVoice::fail(const std::shared_ptr<Fetch>& fetch)
{
    {
        std::lock_guard guard(lock);
        if (epoch != fetch->epoch)
            return;
        requestInFlight = false;
    }
    if (fetch->fallback)
        fetch->fallback(fetch->text);
}

void RemoteVoice::finished(ClipPlayer* finishedPlayer)
{
    // Declared before the guard and therefore destroyed after it, so the last reference to the
    // player is not dropped while the lock is held.
    std::shared_ptr<ClipPlayer> done;
    std::lock_guard guard(lock);
    if (player && player.get() == finishedPlayer)
        done = std::exchange(player, nullptr);
}
