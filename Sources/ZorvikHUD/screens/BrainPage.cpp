// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/screens/BrainPage.h"

#include "ZorvikHUD/HUDBrainTrust.h"
#include "ZorvikHUD/screens/BrainProfile.h"
#include "ZorvikHUD/screens/BrainRequestInterceptor.h"
#include "ZorvikHUD/screens/NavigationBorder.h"
#include "ZorvikHUD/screens/PageScript.h"
#include "ZorvikHUD/screens/ScriptRelay.h"
#include "ZorvikKit/Log.h"

#include <QColor>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

// How long a click or key press of the user may lead to an outside address being opened.
constexpr double gestureSeconds = 2;

// A resource that cannot be opened yields an empty string and a warning, so installScripts carries
// on with whatever text it does have.
QString resourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("BrainPage: %s is missing from the build", qPrintable(path));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Runs `source` only in documents of the brain's origin; everywhere else the script does nothing.
QString guarded(const QUrl& origin, const QString& source)
{
    // The function wrapper is what lets the origin test leave early with a return. The origin goes
    // in as a JSON string literal, and the line break after the source keeps a trailing line
    // comment in it from swallowing the closing brackets.
    return QStringLiteral("(function () {\nif (location.origin !== ")
        + PageScript::string(origin.toString(QUrl::FullyEncoded)) + QStringLiteral(") return;\n") + source
        + QStringLiteral("\n})();\n");
}

QWebEngineScript makeScript(const QString& name, const QString& source, QWebEngineScript::InjectionPoint point)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    // The main world is the one the page's own scripts run in and the one the web channel is set
    // up for, so both sides see the same objects.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

// A page that only exists to learn where a new window was meant to go: it sends an https address to the
// browser, refuses everything, and goes away.
class LinkCatcher : public QWebEnginePage {
public:
    LinkCatcher(std::optional<QUrl> origin, std::function<void(const QUrl&)> open, QObject* parent)
        : QWebEnginePage(BrainProfile::acquire(), parent)
        , origin(std::move(origin))
        , open(std::move(open))
    {
    }

    // Pairs with the acquire in the constructor. The profile is still needed by the base
    // destructor that runs next, which works because release puts off deleting it until a later
    // turn of the event loop.
    ~LinkCatcher() override { BrainProfile::release(); }

protected:
    // A new window's address counts as a followed link, hence the fixed true arguments to decide.
    // An address of the brain gets the verdict allow and is therefore dropped here: only
    // openInBrowser leads anywhere.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame
            && NavigationBorder::decide(url, origin, true, true) == NavigationBorder::Verdict::openInBrowser)
            open(url);
        // The engine is still calling into this object, so it can only be deleted once control is
        // back in the event loop.
        deleteLater();
        return false;
    }

private:
    std::optional<QUrl> origin;
    std::function<void(const QUrl&)> open;
};

} // namespace

// Taking the profile counts this page until the destructor releases it. The channel and the
// interceptor are children of the page, so they go with it.
BrainPage::BrainPage(QObject* parent)
    : QWebEnginePage(BrainProfile::acquire(), parent)
    , channel(new QWebChannel(this))
    , interceptor(new BrainRequestInterceptor(this))
{
    setBackgroundColor(Qt::transparent);
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    setUrlRequestInterceptor(interceptor);
    setWebChannel(channel, QWebEngineScript::MainWorld);
    // The user's own clicks and keys, as the window system delivers them; a page's script makes none of these.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

BrainPage::~BrainPage()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    // The interceptor is a child and is destroyed only by the QObject base, after the web page
    // part is gone, so it is detached while both still exist.
    setUrlRequestInterceptor(nullptr);
    BrainProfile::release();
}

// Installed on the whole application, this sees the events of every widget on the main thread. It
// only notes the time of a press and returns false on each path, so no event is held back.
bool BrainPage::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::KeyPress) || !event->spontaneous())
        return false;
    const auto* widget = qobject_cast<const QWidget*>(watched);
    const QWebEngineView* view = widget ? QWebEngineView::forPage(this) : nullptr;
    // Input usually lands on a child widget that the engine places inside the view, so descendants
    // of the view count as well as the view itself. A later press replaces the earlier time.
    if (view && (widget == view || view->isAncestorOf(widget)))
        gesture = Clock::system().now();
    return false;
}

void BrainPage::setBrainBase(const QUrl& base)
{
    const std::optional<QUrl> next = NavigationBorder::brainOrigin(base);
    // Only the reduced origin is compared, so a base that differs just in its path changes nothing
    // and the scripts are not rebuilt.
    if (next == origin)
        return;
    origin = next;
    interceptor->configure(origin, authorization);
    // The origin's text is baked into each guarded script, so a new origin needs all of them
    // rebuilt; with no origin they are just removed.
    installScripts();
}

bool BrainPage::atBrainOrigin() const
{
    return NavigationBorder::isBrainOrigin(url(), origin);
}

void BrainPage::setAuthorization(const QByteArray& value)
{
    authorization = value;
    // Origin and credential are handed over as a pair from both setters, so setBrainBase and
    // setAuthorization may be called in either order.
    interceptor->configure(origin, authorization);
}

void BrainPage::addBrainScript(const QString& name, const QString& source, QWebEngineScript::InjectionPoint point)
{
    // Entries are appended without a check for the name, so adding the same name twice installs
    // both scripts.
    brainScripts.append({name, source, point});
    installScripts();
}

void BrainPage::addMessageHandler(const QString& name, MessageHandler handler)
{
    QPointer<BrainPage> page(this);
    auto* relay = new ScriptRelay(
        name,
        [page, handler = std::move(handler)](const QJsonValue& body) {
            // A message from anything but a brain document (a refusal page, a page that slipped its origin)
            // is dropped.
            if (page && page->atBrainOrigin())
                handler(body);
        },
        this);
    // The relay must be in the list before installScripts runs, because the script it builds takes
    // the handler names from there.
    relays.append(relay);
    channel->registerObject(name, relay);
    installScripts();
}

void BrainPage::detachMessageHandlers()
{
    // The relays stay in the list and registered with the channel, so a later installScripts still
    // names them; only their targets are cleared.
    for (ScriptRelay* relay : std::as_const(relays))
        relay->clearTarget();
}

bool BrainPage::loadFromBrain(const QWebEngineHttpRequest& request)
{
    // The interceptor adds the credential to any request for this origin, so trust in the listener
    // is settled before the load begins. Without an origin the first test already fails.
    if (!NavigationBorder::isBrainOrigin(request.url(), origin) || !HUDBrainTrust::granted())
        return false;
    load(request);
    return true;
}

void BrainPage::showMarkup(const QString& html, const QUrl& base)
{
    // Counted before setHtml so that the navigation check finds it. Two calls allow two data:
    // navigations; a third one would go to the border and be refused.
    ++markupPending;
    setHtml(html, base);
}

void BrainPage::installScripts()
{
    // The set is rebuilt from nothing each time, which makes repeated calls harmless: no script is
    // installed twice by them.
    scripts().clear();
    if (!origin)
        return;
    if (!relays.isEmpty()) {
        QJsonArray names;
        for (const ScriptRelay* relay : std::as_const(relays))
            names.append(relay->name());
        QString glue = resourceText(QStringLiteral(":/zorvik/hud/message-handlers.js"));
        glue.replace(QStringLiteral("__ZORVIK_HANDLERS__"), PageScript::json(names).value_or(QStringLiteral("[]")));
        // The channel library comes first in the same script, so its definitions exist when the
        // glue below it runs. Document creation is early enough for the handlers to precede the
        // page's own scripts.
        const QString source = resourceText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + u'\n' + glue;
        scripts().insert(makeScript(
            QStringLiteral("zorvik-message-handlers"), guarded(*origin, source), QWebEngineScript::DocumentCreation));
    }
    for (const Script& script : std::as_const(brainScripts))
        scripts().insert(makeScript(script.name, guarded(*origin, script.source), script.point));
}

bool BrainPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Our own markup arrives as a typed data: navigation of the main frame, once per showMarkup.
    if (markupPending > 0 && isMainFrame && type == NavigationTypeTyped && url.scheme() == u"data") {
        --markupPending;
        return true;
    }
    // Only a clicked link counts as followed. An https address reached by a redirect, a form or a
    // script's own navigation is refused without going to the browser.
    switch (NavigationBorder::decide(url, origin, isMainFrame, type == NavigationTypeLinkClicked)) {
    case NavigationBorder::Verdict::allow:
        return true;
    case NavigationBorder::Verdict::openInBrowser:
        // The result is ignored on purpose of the flow below: whether or not the browser opened,
        // this page does not navigate and navigationRefused is emitted.
        openOutside(url);
        break;
    case NavigationBorder::Verdict::refuse:
        break;
    }
    Q_EMIT navigationRefused(url);
    return false;
}

QWebEnginePage* BrainPage::createWindow(WebWindowType)
{
    QPointer<BrainPage> page(this);
    // The catcher gets a copy of the current origin, and its callback holds this page weakly.
    return new LinkCatcher(
        origin,
        [page](const QUrl& url) {
            if (page)
                page->openOutside(url);
        },
        this);
}

void BrainPage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel level, const QString& message, int line, const QString& source)
{
    Q_EMIT consoleMessage(message);
    QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}

bool BrainPage::openOutside(const QUrl& url)
{
    // The gesture is used up even when it turns out to be too old. After a click at 10.0 s, a
    // request at 11.5 s opens and another at 11.6 s finds nothing left; a first request at 12.5 s
    // is refused.
    const std::optional<Clock::TimePoint> asked = std::exchange(gesture, std::nullopt);
    if (!asked || Clock::system().now() - *asked > Clock::seconds(gestureSeconds)) {
        // The address is chosen by the page, so it is escaped before it enters the log.
        Log::write(QStringLiteral("[ZorvikHUD] a page asked to open %1; not opened: no click or key of the user asked "
                                  "for it")
                       .arg(Log::escaped(url.toDisplayString())));
        return false;
    }
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}
