// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/web/WebHUD.h"

#include "ZorvikHUD/HUDBrainClient.h"
#include "ZorvikHUD/HUDScreens.h"
#include "ZorvikHUD/HUDWindows.h"
#include "ZorvikHUD/PanelFocus.h"
#include "ZorvikHUD/PointerWatch.h"
#include "ZorvikHUD/notch/NotchDashboardMetrics.h"
#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/PageLoadWatch.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikHUD/screens/WebEngineGraphics.h"
#include "ZorvikKit/Main.h"

#include <QFile>
#include <QWebEngineHttpRequest>
#include <QWebEngineView>
#include <QWindow>

using namespace std::chrono_literals;

namespace {

// Shows the brain's HUD page in a floating window and carries scripts and messages between the
// page and the application. Script operations hop to the main thread through onMain and end in
// send, which runs a script at once or holds it until pageServed marks the page loaded. Each load
// is followed by a watch: a served page gets the waiting scripts, a layout request and hover
// tracking, while a failure goes through scheduleRetry back to load. Hover tests decide whether
// the window takes mouse input. This size serves until the layout has been read.
const QSize webSize(501, 620);

// A script that cannot be opened gives an empty string and a warning, so the window is still built
// without it.
QString pageScript(const QString& name)
{
    QFile file(QStringLiteral(":/zorvik/hud/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("WebHUD: %s is missing from the build", qPrintable(name));
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Fills the field and returns a reference into it. This relies on ownedBrain being declared before
// services: it must already be constructed when the services' initializer runs, and it must
// outlive them.
HUDBrainLink& ownedOrGiven(std::unique_ptr<HUDBrainLink>& owned)
{
    owned = std::make_unique<HUDBrainClient>();
    return *owned;
}

} // namespace

// A borderless window that may take the keyboard, floating over everything at the top of the screen.
class WebHUD::KeyableWindow : public QWidget {
public:
    // Starts out passing mouse input through, which matches hovering being false at first;
    // hoverTest changes it only when the pointer crosses the region's edge. Showing without
    // activating leaves the keyboard with the application in use.
    KeyableWindow()
        : QWidget(nullptr,
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint
                | Qt::WindowTransparentForInput)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setWindowTitle(QStringLiteral("Zorvik"));
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        HUDWindows::showOnEveryWorkspace(*this);
    }
};

WebHUD::WebHUD()
    : services {Clock::system(), ownedOrGiven(ownedBrain), HUDScreens::desktop(), PointerWatch::desktop(),
        PanelFocus::desktop()}
    , self(std::make_shared<WebHUD*>(this))
{
}

WebHUD::WebHUD(Services services, QObject* parent)
    : QObject(parent)
    , services(services)
    , self(std::make_shared<WebHUD*>(this))
{
}

// Deleting the window also deletes the view and the page inside it, whose handlers hold a bare
// pointer to this object, so they must not outlive it. The pointer is null if the window was never
// built.
WebHUD::~WebHUD()
{
    if (retry)
        retry->cancel();
    delete hudWindow;
}

// Null before build has run and after the view is gone, so callers test it each time.
BrainPage* WebHUD::page() const
{
    return web ? qobject_cast<BrainPage*>(web->page()) : nullptr;
}

// Reads the native window's flag, the one setClickThrough changes once there is a handle; without
// a handle the answer is false.
bool WebHUD::isClickThrough() const
{
    return hudWindow && hudWindow->windowHandle()
        && hudWindow->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput);
}

// The reference is locked when the work runs, not when it is queued, so work that outlasts the HUD
// does nothing. Locking keeps only the holder of the pointer alive, not the HUD itself, so the HUD
// must be destroyed on the main thread.
void WebHUD::onMain(std::function<void(WebHUD&)> work)
{
    std::weak_ptr<WebHUD*> weak = self;
    Main::run([weak, work = std::move(work)] {
        if (const auto hud = weak.lock())
            work(**hud);
    });
}

// Kept in the field for a page that build makes later, and handed over at once when there is a
// page already.
void WebHUD::setExternalOpener(std::function<void(const QUrl&)> opener)
{
    openExternally = std::move(opener);
    if (BrainPage* brainPage = page())
        brainPage->setExternalOpener(openExternally);
}

// Only stores the port: a page already shown stays on the old one until the next load reads the
// new value.
void WebHUD::configure(int port)
{
    brainPort.store(port);
}

void WebHUD::show()
{
    onMain([](WebHUD& hud) {
        if (!hud.hudWindow)
            hud.build();
        hud.hudWindow->show();
        hud.hudWindow->raise();
    });
}

// The window and its page are kept, so the next show brings back the same page without loading it
// again.
void WebHUD::hide()
{
    onMain([](WebHUD& hud) {
        if (hud.hudWindow)
            hud.hudWindow->hide();
    });
}

void WebHUD::rest()
{
    evaluate(WebHUDProtocol::restScript());
}

void WebHUD::reload()
{
    // Clearing the flag first makes scripts sent from here on wait for the new page instead of
    // running in the one being replaced.
    onMain([](WebHUD& hud) {
        hud.loaded = false;
        hud.load();
    });
}

void WebHUD::set(HUD::State state)
{
    const QString script = WebHUDProtocol::stateScript(state);
    onMain([script](WebHUD& hud) { hud.send(script, Slot::state); });
}

void WebHUD::caption(const QString& text)
{
    const QString script = WebHUDProtocol::transcriptScript(text);
    onMain([script](WebHUD& hud) { hud.send(script, Slot::caption); });
}

void WebHUD::activity(const QString& text)
{
    evaluate(WebHUDProtocol::activityScript(text));
}

void WebHUD::level(double value)
{
    const QString script = WebHUDProtocol::levelScript(value);
    onMain([script](WebHUD& hud) { hud.send(script, Slot::level); });
}

void WebHUD::agentPlan(const QString& request, const QList<AgentStep>& steps)
{
    evaluate(WebHUDProtocol::agentPlanScript(request, steps));
}

void WebHUD::agentStepStart(const QString& id)
{
    evaluate(WebHUDProtocol::agentStepStartScript(id));
}

void WebHUD::agentStepResult(const QString& id, bool ok)
{
    evaluate(WebHUDProtocol::agentStepResultScript(id, ok));
}

void WebHUD::agentDone(bool ok, const QString& summary)
{
    evaluate(WebHUDProtocol::agentDoneScript(ok, summary));
}

void WebHUD::askConnect(const QString& app, const QString& url)
{
    if (const std::optional<QString> script = WebHUDProtocol::askConnectScript(app, url))
        evaluate(*script);
}

void WebHUD::setDocked(bool docked)
{
    evaluate(WebHUDProtocol::dockedScript(docked));
}

void WebHUD::evaluate(const QString& script)
{
    onMain([script](WebHUD& hud) { hud.send(script); });
}

// Each waiting script has its slot at the same index in pendingSlots, so both lists must change
// together. With 200 plain scripts waiting, one more drops the oldest plain one; a level, state
// and caption can wait beside them, 203 entries at most.
void WebHUD::send(const QString& script, Slot slot)
{
    if (!web)
        return;
    if (loaded) {
        web->page()->runJavaScript(script);
        return;
    }
    // While the page cannot be had, only the latest level, state and caption matter, and the rest is bounded.
    if (slot != Slot::none) {
        // The older script of this slot goes and the new one joins at the end, so it runs after
        // everything sent before it.
        if (const qsizetype held = pendingSlots.indexOf(slot); held >= 0) {
            pendingJS.removeAt(held);
            pendingSlots.removeAt(held);
        }
    } else if (pendingSlots.count(Slot::none) >= pendingLimit) {
        const qsizetype oldest = pendingSlots.indexOf(Slot::none);
        if (!droppingPending)
            qWarning("WebHUD: the page has not loaded; the oldest of its waiting calls are dropped");
        // Warns once for each spell of waiting; pageServed clears the flag.
        droppingPending = true;
        pendingJS.removeAt(oldest);
        pendingSlots.removeAt(oldest);
    }
    pendingJS.append(script);
    pendingSlots.append(slot);
}

// Runs once, on the first show. The page gets its scripts, message handler and opener before load,
// since the document and its first messages may come at any time after that.
void WebHUD::build()
{
    hudWindow = new KeyableWindow;
    web = WebEngineGraphics::makeView(hudWindow);
    auto* brainPage = new BrainPage(web);
    web->setPage(brainPage);
    web->setAttribute(Qt::WA_TranslucentBackground);
    web->setStyleSheet(QStringLiteral("background: transparent"));
    web->setGeometry(QRect(QPoint(), webSize));
    // The bridge goes in as the document is created, ahead of the page's own scripts; the style
    // waits until there is a document tree to work on.
    brainPage->addBrainScript(QStringLiteral("zorvik-hud-bridge"), pageScript(QStringLiteral("hud-bridge.js")),
        QWebEngineScript::DocumentCreation);
    brainPage->addBrainScript(QStringLiteral("zorvik-hud-style"), pageScript(QStringLiteral("hud-style.js")),
        QWebEngineScript::DocumentReady);
    brainPage->addMessageHandler(QStringLiteral("halvo"), [this](const QJsonValue& body) { pageMessage(body); });
    if (openExternally)
        brainPage->setExternalOpener(openExternally);
    // Must exist before load, which tells it of every address it starts.
    loadWatch = new PageLoadWatch(*brainPage, services.clock, [this](PageLoadWatch::Outcome outcome, int status) {
        if (outcome == PageLoadWatch::Outcome::served)
            pageServed(status);
        else
            scheduleRetry();
    });
    place(webSize);
    load();
}

// Starts one request for the page with the current port and authorization. A refused address only
// logs a warning and does not start the watch.
void WebHUD::load()
{
    BrainPage* brainPage = page();
    if (!brainPage)
        return;
    // A retry still waiting would otherwise load the page a second time shortly after this load.
    if (retry)
        retry->cancel();
    QUrl base;
    base.setScheme(QStringLiteral("http"));
    base.setHost(QStringLiteral("127.0.0.1"));
    base.setPort(brainPort.load());
    brainPage->setBrainBase(base);
    brainPage->setAuthorization(ScreenBridge::authorization());
    QUrl address = base;
    address.setPath(QStringLiteral("/hud"));
    QWebEngineHttpRequest request(address);
    ScreenBridge::authorize(request);
    if (brainPage->loadFromBrain(request))
        loadWatch->started(address);
    else
        qWarning("WebHUD: port %d gives no address of the brain", brainPort.load());
}

// At most one retry waits at a time. A cancelled one is still held in the field after load, so it
// has to count as none.
void WebHUD::scheduleRetry()
{
    if (retry && !retry->isCancelled())
        return;
    std::weak_ptr<WebHUD*> weak = self;
    retry = services.clock.schedule(Clock::seconds(retrySeconds), this, [weak] {
        // Forgotten before loading, so that load does not cancel the very item that is running.
        if (const auto hud = weak.lock()) {
            (*hud)->retry.reset();
            (*hud)->load();
        }
    });
}

void WebHUD::pageServed(int status)
{
    BrainPage* brainPage = page();
    if (!brainPage)
        return;
    // A refused page is not shown. Asking again would only be refused again; the next reload asks anew.
    if (status == 401 || status == 403) {
        brainPage->triggerAction(QWebEnginePage::Stop);
        brainPage->showMarkup(QStringLiteral("<!doctype html><html><body></body></html>"));
        return;
    }
    // From here send runs scripts directly. The waiting ones are taken out of the queue and run in
    // the order they were held, before the page is told that it is native.
    loaded = true;
    const QStringList waiting = std::exchange(pendingJS, {});
    pendingSlots.clear();
    droppingPending = false;
    for (const QString& script : waiting)
        brainPage->runJavaScript(script);
    readLayout();
    brainPage->runJavaScript(WebHUDProtocol::nativeScript());
    startHoverTracking();
}

// Asked anew after every page served, so a changed layout takes effect on reload. The answer may
// come after another reload has begun; layoutRead then leaves its script in the queue.
void WebHUD::readLayout()
{
    HUDBrainLink::Request request {
        QByteArrayLiteral("GET"), QStringLiteral("layout"), std::nullopt, 60s, ScreenBridge::authorization()};
    std::weak_ptr<WebHUD*> weak = self;
    services.brain.send(brainPort.load(), std::move(request), [weak](std::optional<QByteArray> body) {
        // On the transport's thread: read here, apply on the main thread.
        const WebHUDProtocol::Layout layout = WebHUDProtocol::readLayout(body);
        Main::post([weak, layout] {
            if (const auto hud = weak.lock())
                (*hud)->layoutRead(layout);
        });
    });
}

// Sizes the stage from the brain's layout, then the measured notch, then the defaults, and passes
// the same figures to the window and the page so that the two agree.
void WebHUD::layoutRead(const WebHUDProtocol::Layout& layout)
{
    QList<NotchDisplayGeometry> displays;
    for (const HUDScreen& screen : services.screens.screens())
        displays.append(NotchDashboardMetrics::geometryOf(screen));
    stage = WebHUDProtocol::stageFor(layout, WebHUDProtocol::measuredNotch(displays));
    place(stage->panel);
    send(WebHUDProtocol::layoutScript(stage->notch, stage->bar.width(), stage->panel.width()));
}

// Without a screen the window stays where it is. The view takes the window's size after rounding,
// not the fractional one asked for.
void WebHUD::place(QSizeF size)
{
    const std::optional<HUDScreen> screen = services.screens.hostScreen();
    if (!screen || !hudWindow)
        return;
    hudWindow->setGeometry(WebHUDProtocol::windowFrame(QRectF(screen->frame), size).toRect());
    if (web)
        web->setGeometry(QRect(QPoint(), hudWindow->size()));
}

void WebHUD::startHoverTracking()
{
    // The page is served again after each reload, but the pointer watch is to be started only
    // once.
    if (trackingHover)
        return;
    trackingHover = true;
    std::weak_ptr<WebHUD*> weak = self;
    services.pointer.start([weak] {
        if (const auto hud = weak.lock())
            (*hud)->hoverTest();
    });
}

// Acts only when the pointer enters or leaves. On entering, the window takes input before the page
// hears of the hover; on leaving, the page hears first, then input passes through again and the
// keyboard may go back.
void WebHUD::hoverTest()
{
    std::optional<HUDScreen> screen = services.screens.notchedScreen();
    if (!screen)
        screen = services.screens.mainScreen();
    if (!screen)
        return;
    // The region depends on the current hovering state and is larger while hovering, so a pointer
    // on the edge does not flip it back and forth.
    const QRectF region = WebHUDProtocol::hoverRegion(QRectF(screen->frame), stage, visible, hovering);
    const bool inside = region.contains(services.screens.pointerLocation());
    if (inside == hovering)
        return;
    hovering = inside;
    if (inside)
        setClickThrough(false);
    send(WebHUDProtocol::hoverScript(inside));
    if (!inside) {
        setClickThrough(true);
        giveKeyboardBack();
    }
}

void WebHUD::giveKeyboardBack()
{
    BrainPage* brainPage = page();
    if (!hudWindow || !hudWindow->isActiveWindow() || !brainPage)
        return;
    // Whatever the user types into the page's ask field must land there, wherever the pointer went: the
    // keyboard goes back only when no text field of the page has it.
    std::weak_ptr<WebHUD*> weak = self;
    brainPage->runJavaScript(QStringLiteral("(function () { var e = document.activeElement;"
                                            " return !!e && (e.isContentEditable"
                                            " || /^(INPUT|TEXTAREA|SELECT)$/.test(e.tagName)); })()"),
        [weak](const QVariant& typing) {
            const auto hud = weak.lock();
            // The page answers later, so everything is checked again: the pointer may have
            // returned, or another window may have become active meanwhile.
            if (!hud || typing.toBool() || (*hud)->hovering)
                return;
            if ((*hud)->hudWindow && (*hud)->hudWindow->isActiveWindow())
                (*hud)->services.focus.giveBack();
        });
}

void WebHUD::setClickThrough(bool through)
{
    if (!hudWindow)
        return;
    // Changing the flag on a visible widget would hide it, because Qt sets the window up anew. The
    // native window takes the change in place; the widget's flag is used only before there is one.
    if (QWindow* handle = hudWindow->windowHandle())
        handle->setFlag(Qt::WindowTransparentForInput, through);
    else
        hudWindow->setWindowFlag(Qt::WindowTransparentForInput, through);
}

// Unreadable messages are dropped. Each callback is copied into a local before it is tested and
// called, and one that is not set is skipped.
void WebHUD::pageMessage(const QJsonValue& body)
{
    const std::optional<WebHUDProtocol::Message> message = WebHUDProtocol::readMessage(body);
    if (!message)
        return;
    using Kind = WebHUDProtocol::Message::Kind;
    switch (message->kind) {
    case Kind::talk:
        if (const Talk talk = onTalk())
            talk();
        break;
    case Kind::submit:
        if (const Submit submit = onSubmit())
            submit(message->text);
        break;
    case Kind::resize:
        // Changes only the hover region; the window keeps the panel's size.
        visible = message->size;
        break;
    case Kind::open:
        if (const Open open = onOpen())
            open(message->text);
        break;
    case Kind::openConnect:
        // Only on the user's own click or key: a page asking on load would open the browser at every reload.
        if (BrainPage* brainPage = page())
            brainPage->openOutside(message->url);
        break;
    }
}
