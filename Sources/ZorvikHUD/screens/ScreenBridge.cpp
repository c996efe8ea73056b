// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/ScreenBridge.h"

#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/PageLoadWatch.h"
#include "ZorvikHUD/screens/PageScript.h"
#include "ZorvikHUD/screens/WebEngineGraphics.h"
#include "ZorvikKit/Env.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <mutex>
#include <utility>

namespace {

// Ties one web view to the brain that serves its page. The constructor writes the bearer token
// into an injected script, and pageRequest stamps the same token on the page's request. load
// starts the watch, evaluate queues scripts while that watch waits, and the watch's callback runs
// or drops the queue through pageArrived. An HTTP refusal and a timeout both end in the local page
// built by refusalPage. The token source is shared by the whole process and guarded by this lock,
// while the rest of the state belongs to one bridge.
std::mutex providerLock;

// Hands out a reference to the one shared provider, so a caller must hold providerLock for as long
// as it uses the result.
ScreenBridge::TokenProvider& providerSlot()
{
    // The lambda is stored, not its result: the environment is looked up at each call until
    // setTokenProvider replaces it.
    static ScreenBridge::TokenProvider provider = [] { return Env::string(QStringLiteral("HALVO_BRIDGE_TOKEN")); };
    return provider;
}

QString screenShimTemplate()
{
    // When the resource cannot be opened the template is empty, makeShim finds no placeholders to
    // fill, and the page gets an empty script; the bridge still comes up.
    QFile file(QStringLiteral(":/zorvik/hud/screen-bridge.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("ScreenBridge: the page script is missing from the build");
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

// A token that is present but empty is used as it is; only an absent one asks the provider. The
// initializers depend on the member order in the class: brainPage needs view, and shim needs
// bearer.
ScreenBridge::ScreenBridge(
    std::optional<QString> token, bool hostDrawsClose, OnEffects onEffects, QObject* parent, Clock& clock)
    : QObject(parent)
    , view(WebEngineGraphics::makeView())
    , brainPage(new BrainPage(view))
    , onEffects(std::move(onEffects))
    , bearer(token ? *token : currentToken())
    , shim(makeShim(bearer, hostDrawsClose))
{
    view->setPage(brainPage);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    brainPage->setAuthorization(authorization(bearer));
    // Injected at document creation so that it runs before the page's own scripts, which can then
    // rely on the API being there.
    brainPage->addBrainScript(QStringLiteral("zorvik-screen-bridge"), shim, QWebEngineScript::DocumentCreation);
    brainPage->addMessageHandler(QStringLiteral("halvo"), [this](const QJsonValue& body) { pageMessage(body); });
    connect(brainPage, &QWebEnginePage::loadingChanged, this, &ScreenBridge::loadingChanged);
    loadWatch = new PageLoadWatch(*brainPage, clock, [this](PageLoadWatch::Outcome outcome, int status) {
        // A refused page is replaced by the refusal, which the held scripts are not for.
        pageArrived(outcome == PageLoadWatch::Outcome::served && status != 401 && status != 403);
        // By now pageArrived(false) has dropped the held scripts, so none of them runs in the
        // failure page.
        if (outcome == PageLoadWatch::Outcome::timedOut && !tornDown)
            showFailure(unansweredMessage(screen));
    });
}

ScreenBridge::~ScreenBridge()
{
    // Both pointers go null by themselves when a host's view tree was destroyed first. The watch
    // belongs to the page, so it must not be touched once the page is gone.
    if (brainPage) {
        // The page outlives the bridge until the view's deferred deletion: nothing of it may call back.
        loadWatch->forget();
        brainPage->detachMessageHandlers();
    }
    if (view)
        view->deleteLater();
}

QWebEngineHttpRequest ScreenBridge::pageRequest(const QString& name, const QUrl& base) const
{
    QWebEngineHttpRequest request(screenUrl(base, name));
    // Uses the bridge's own token, not currentToken(), so that the header and the injected script
    // keep carrying the same credential after the provider changes.
    stamp(request, bearer);
    return request;
}

void ScreenBridge::load(const QString& name, const QUrl& base)
{
    screen = name;
    if (!brainPage)
        return;
    brainPage->setBrainBase(base);
    const QWebEngineHttpRequest request = pageRequest(name, base);
    // A false result means no load was begun, so the watch is not started for it.
    if (brainPage->loadFromBrain(request))
        loadWatch->started(request.url());
    else
        qWarning(
            "ScreenBridge: %s is not the brain's address; the screen stays empty", qPrintable(base.toDisplayString()));
}

void ScreenBridge::evaluate(const QString& script)
{
    if (!brainPage || tornDown)
        return;
    // Holding every script until the watch is done keeps the order: a later script cannot overtake
    // one still in the queue.
    if (loadWatch->isWaiting()) {
        heldScripts.append(script);
        return;
    }
    brainPage->runJavaScript(script);
}

void ScreenBridge::pageArrived(bool runHeld)
{
    // The list is emptied before the checks, so a refused or timed-out page discards its scripts
    // and they cannot leak into the next load.
    const QStringList held = std::exchange(heldScripts, {});
    if (!runHeld || !brainPage || tornDown)
        return;
    for (const QString& script : held)
        brainPage->runJavaScript(script);
}

void ScreenBridge::reload(const QString& html, const QUrl& base)
{
    if (!brainPage)
        return;
    brainPage->setBrainBase(base);
    brainPage->showMarkup(html, base);
}

void ScreenBridge::teardown()
{
    // Set before anything is stopped, so that a message or an arrival set off by the steps below
    // is already ignored. Nothing resets it: a bridge that was torn down stays mute.
    tornDown = true;
    heldScripts.clear();
    if (!brainPage)
        return;
    loadWatch->forget();
    brainPage->triggerAction(QWebEnginePage::Stop);
    brainPage->detachMessageHandlers();
}

void ScreenBridge::showFailure(const QString& message)
{
    if (brainPage)
        brainPage->showMarkup(refusalPage(message));
}

void ScreenBridge::pageMessage(const QJsonValue& body)
{
    if (tornDown || !onEffects)
        return;
    // A body that is not an object reads as an empty one here, so it has no "effects" array and is
    // dropped. An empty array does go through, as an empty list.
    const QJsonValue list = body.toObject().value(QStringLiteral("effects"));
    if (!list.isArray())
        return;
    Effects effects;
    for (const QJsonValue& effect : list.toArray()) {
        // One bad entry drops the whole message: [{"kind":"listen"}, 3] delivers nothing, not even
        // the first effect.
        if (!effect.isObject())
            return; // a list with anything but objects in it is not a list of effects
        effects.append(effect.toObject());
    }
    // A copy: applying the effects may close this very screen and delete the bridge.
    const OnEffects deliver = onEffects;
    // Must stay the last statement, since this object may be gone when it returns.
    deliver(effects);
}

void ScreenBridge::loadingChanged(const QWebEngineLoadingInfo& info)
{
    // Only the main frame's loads are reported here, so a refused sub-frame stays as it is.
    if (info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain || !brainPage)
        return;
    const ScreenLoadVerdict decision = verdict(info.errorCode(), screen);
    if (decision.kind == ScreenLoadVerdict::Kind::refuse) {
        // Stops the refused load first, so that what is left of it does not compete with the local
        // page.
        brainPage->triggerAction(QWebEnginePage::Stop);
        showFailure(decision.message);
    }
}

ScreenBridge::TokenProvider ScreenBridge::tokenProvider()
{
    // Returns a copy made under the lock, so the caller runs the provider with the lock released.
    std::lock_guard guard(providerLock);
    return providerSlot();
}

void ScreenBridge::setTokenProvider(TokenProvider provider)
{
    std::lock_guard guard(providerLock);
    providerSlot() = std::move(provider);
}

QString ScreenBridge::currentToken()
{
    // Because the lock is no longer held here, a provider that itself calls setTokenProvider does
    // not deadlock on this non-recursive mutex.
    const TokenProvider provider = tokenProvider();
    // An empty std::function would throw when called; it counts as having no token instead.
    return provider ? provider() : QString();
}

QByteArray ScreenBridge::authorization(const QString& token)
{
    if (token.isEmpty())
        return {};
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

void ScreenBridge::stamp(QWebEngineHttpRequest& request, const QString& token)
{
    // With an empty token the request is left as it came: no header is added, and one already set
    // is not removed.
    const QByteArray value = authorization(token);
    if (!value.isEmpty())
        request.setHeader(QByteArrayLiteral("Authorization"), value);
}

ScreenLoadVerdict ScreenBridge::verdict(int status, const std::optional<QString>& name)
{
    // Only these two statuses refuse. A 404 or 500 renders, so the page shows whatever body the
    // brain sent with it.
    if (status == 401 || status == 403)
        return ScreenLoadVerdict::refuse(refusalMessage(name));
    return ScreenLoadVerdict::render();
}

namespace {

QString displayName(const std::optional<QString>& name)
{
    static const QHash<QString, QString> displayNames {
        {QStringLiteral("settings"), QStringLiteral("Settings")},
        {QStringLiteral("connections"), QStringLiteral("Connections")},
        {QStringLiteral("onboarding"), QStringLiteral("Setup")},
        {QStringLiteral("agent"), QStringLiteral("The agent view")},
        {QStringLiteral("brief"), QStringLiteral("The morning brief")},
    };
    // A name outside the table, such as "errand", gets the same neutral wording as no name at all.
    return name ? displayNames.value(*name, QStringLiteral("This screen")) : QStringLiteral("This screen");
}

} // namespace

QString ScreenBridge::refusalMessage(const std::optional<QString>& name)
{
    return displayName(name)
        + QStringLiteral(" couldn't authenticate with Zorvik's brain — restart Zorvik to reconnect.");
}

QString ScreenBridge::unansweredMessage(const std::optional<QString>& name)
{
    return displayName(name) + QStringLiteral(" didn't load: Zorvik's brain did not answer in time.");
}

QString ScreenBridge::refusalPage(const QString& message)
{
    // The message is escaped where it is joined in, so "<" in it shows as a character and does not
    // open a tag.
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><style>"
                          "html,body{margin:0;height:100%;background:#101012;}"
                          "body{display:flex;align-items:center;justify-content:center;color:#e8e8ea;"
                          "font:15px/1.5 system-ui,-apple-system,sans-serif;-webkit-user-select:none;user-select:none;}"
                          ".box{max-width:380px;padding:0 28px;text-align:center;}"
                          ".hint{margin-top:10px;font-size:12px;color:#86868b;}"
                          "</style></head><body><div class=\"box\"><div>")
        + message.toHtmlEscaped()
        + QStringLiteral("</div><div class=\"hint\">Press esc to close.</div></div></body></html>");
}

QString ScreenBridge::makeShim(const QString& token, bool hostDrawsClose)
{
    QString source = screenShimTemplate();
    // An empty token becomes an empty string, not a bare "Bearer ", just as authorization() yields
    // nothing for it.
    source.replace(QStringLiteral("__ZORVIK_AUTH__"),
        PageScript::string(token.isEmpty() ? QString() : QStringLiteral("Bearer ") + token));
    source.replace(
        QStringLiteral("__ZORVIK_HOST_CLOSE__"), PageScript::string(hostDrawsClose ? QStringLiteral("1") : QString()));
    return source;
}

QUrl ScreenBridge::screenUrl(const QUrl& base, const QString& name)
{
    QUrl url = base;
    QString path = base.path(QUrl::FullyEncoded);
    // The slash is added only where it is lacking: the base paths "" and "/" both give
    // "/screen/brief", and "/x" gives "/x/screen/brief".
    if (!path.endsWith(u'/'))
        path += u'/';
    path += QStringLiteral("screen/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
    // The path is already percent-encoded. The default mode of setPath would encode the percent
    // signs again and turn "a%2Fb" into "a%252Fb".
    url.setPath(path, QUrl::StrictMode);
    // A query or fragment on the base would otherwise be carried over into the screen's address.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}
