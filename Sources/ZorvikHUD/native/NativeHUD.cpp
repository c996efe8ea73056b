// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/native/NativeHUD.h"

#include "ZorvikHUD/HUDBrainClient.h"
#include "ZorvikHUD/HUDScreens.h"
#include "ZorvikHUD/PanelFocus.h"
#include "ZorvikHUD/PointerWatch.h"
#include "ZorvikHUD/design/PaddedAskCell.h"
#include "ZorvikHUD/native/NativeHUDFeeds.h"
#include "ZorvikHUD/native/SlimRowView.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/PollBeat.h"
#include "ZorvikKit/WorkItem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWebEngineView>
#include <QWindow>

#include <cmath>

using namespace std::chrono_literals;

namespace {

// The window's size when it is created, and the panel size used whenever the layout names none.
constexpr QSizeF defaultPanel(501, 620);
// Serves the hover test only, until the first layout has been applied.
constexpr QSizeF defaultBar(320, 32);
// Added on each side once the pointer is inside, so it must go further out to leave than it came
// in to enter. Without it the panel could flicker at the edge.
constexpr double hoverSlack = 22;

// Fills the owner and returns a reference to what it now owns. The owner must already be
// constructed when this runs in an initialiser list, so the order of the members matters.
HUDBrainLink& ownedOrGiven(std::unique_ptr<HUDBrainLink>& owned)
{
    owned = std::make_unique<HUDBrainClient>();
    return *owned;
}

} // namespace

// The area, hanging from the top centre of the screen, in which the pointer opens the panel or
// keeps it open. With a 320 by 32 bar, no shape and a screen 1920 wide at the origin, it is 320 by
// 46 at x 800. While hovering with a 501 by 620 panel it is 501 by 634, then 22 more on every
// side.
QRectF NativeHUD::hoverRegion(
    const HUDScreen& screen, QSizeF bar, std::optional<QSizeF> shape, QSizeF panel, bool hovering)
{
    // The size the view reported as visible wins over the configured sizes, so the region follows
    // what is on screen.
    const QSizeF content = shape ? *shape : (hovering ? panel : bar);
    // The lower bounds keep the region reachable even if the bar or the shape is tiny.
    const double width = std::max({content.width(), bar.width(), 320.0});
    const double height = std::max({content.height() + 14, bar.height() + 14, 46.0});
    const QRectF frame = screen.frame;
    QRectF region(frame.x() + frame.width() / 2 - width / 2, frame.top(), width, height);
    if (hovering)
        region.adjust(-hoverSlack, -hoverSlack, hoverSlack, hoverSlack);
    return region;
}

// Fills the gaps in the configured sizes. With no sizes and no measured notch, the panel is 501 by
// 620, the notch 200 by 32, and the bar takes the panel's width and the notch's height: 501 by 32.
NativeHUD::AppliedLayout NativeHUD::layoutFrom(const QHash<QString, QSizeF>& sizes, std::optional<QSizeF> measuredNotch)
{
    const QSizeF panel = sizes.value(QStringLiteral("panel"), defaultPanel);
    // A configured notch wins over the measured one, and the fixed size is the last resort.
    const QSizeF notch = sizes.contains(QStringLiteral("notch")) ? sizes.value(QStringLiteral("notch"))
                                                                 : measuredNotch.value_or(QSizeF(200, 32));
    const std::optional<QSizeF> bar
        = sizes.contains(QStringLiteral("bar")) ? std::optional(sizes.value(QStringLiteral("bar"))) : std::nullopt;
    const double barWidth = bar ? bar->width() : panel.width();
    const double barHeight = bar ? bar->height() : notch.height();
    return {QSizeF(barWidth, barHeight), panel, NativeHUDView::Layout {notch.width(), barHeight, barWidth, 44}};
}

// The notch is the space between the two auxiliary areas: edges at 800 and 1000 give 200, while
// 850 and 950 give 100, raised to 120. If either edge is unknown the width stays 200. The height
// is the screen's top safe area.
std::optional<QSizeF> NativeHUD::notchMetrics(const std::optional<HUDScreen>& notched)
{
    if (!notched)
        return std::nullopt;
    double width = 200;
    if (notched->auxiliaryLeftMaxX && notched->auxiliaryRightMinX)
        width = std::max(*notched->auxiliaryRightMinX - *notched->auxiliaryLeftMaxX, 120.0);
    return QSizeF(width, notched->safeAreaTop);
}

// Uses the desktop's own services and a brain client that this object owns; the other constructor
// takes all of them from the caller.
NativeHUD::NativeHUD()
    : services {Clock::system(), ownedOrGiven(ownedBrain), HUDScreens::desktop(), PointerWatch::desktop(),
        PanelFocus::desktop()}
{
}

NativeHUD::NativeHUD(Services services)
    : services(services)
{
}

NativeHUD::~NativeHUD()
{
    if (cardPoll)
        cardPoll->cancel();
    if (escapeMonitor)
        qApp->removeEventFilter(this);
    if (panel) {
        // The ask field still receives events while the view deletes its children, when the view is no longer
        // a NativeHUDView: the filter must not look at it then.
        panel->controlRow()->askField()->removeEventFilter(this);
        // The panel was created without a parent, so nothing else deletes it along with this
        // object.
        delete panel.data();
    }
}

// The way in for calls that touch the panel: the work runs on the main thread and is dropped if
// this object is gone by then.
void NativeHUD::onMain(std::function<void(NativeHUD&)> work)
{
    QPointer<NativeHUD> self(this);
    Main::run([self, work = std::move(work)] {
        if (self)
            work(*self);
    });
}

QByteArray NativeHUD::authorization() const
{
    return ScreenBridge::authorization();
}

// Creates the panel once and does nothing after that. Until show or present has led here, calls
// that need the panel are dropped; only the hold keys are remembered.
void NativeHUD::ensure()
{
    if (panel)
        return;
    auto* view = new NativeHUDView(services.clock);
    view->resize(int(defaultPanel.width()), int(defaultPanel.height()));
    QPointer<NativeHUD> self(this);
    view->onTap = [self] {
        if (!self)
            return;
        // The handler is looked up at each tap, so one set after the panel was created is used as
        // well.
        if (const Talk talk = self->onTalk())
            talk();
    };
    view->onSubmit = [self](const QString& text) {
        if (!self)
            return;
        if (const Submit submit = self->onSubmit())
            submit(text);
    };
    view->onOpen = [self](const QString& control) {
        if (!self)
            return;
        if (const Open open = self->onOpen())
            open(control);
    };
    // Remembered for evalHover, which shapes its region by it.
    view->onStageSize = [self](QSizeF size) {
        if (self)
            self->visibleSize = size;
    };
    // The panel never takes the keyboard by itself; a click into its ask field does, as on any window.
    view->controlRow()->askField()->installEventFilter(this);
    // The window starts out letting clicks through to what lies beneath; evalHover or a hosted
    // screen turns that off.
    view->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
        | Qt::NoDropShadowWindowHint | Qt::WindowTransparentForInput);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setWindowTitle(QStringLiteral("Zorvik"));
    panel = view;
    // Keycaps that arrived before there was a panel are applied now.
    if (holdKeys)
        view->controlRow()->setHoldKeys(*holdKeys);
    clickThrough = true;
    if (const std::optional<HUDScreen> screen = services.screens.hostScreen()) {
        // A provisional place, until the layout request that follows has been answered.
        view->setGeometry(qRound(screen->frame.x() + screen->frame.width() / 2.0 - defaultPanel.width() / 2),
            screen->frame.top(), int(defaultPanel.width()), int(defaultPanel.height()));
    }
    applyLayout();
    startHover();
}

// Takes effect with the next request, as each one reads the port when it is sent.
void NativeHUD::configure(int port)
{
    brainPort = port;
}

void NativeHUD::show()
{
    onMain([](NativeHUD& hud) {
        hud.ensure();
        hud.panel->show();
        hud.panel->raise();
        // Set again after showing: the flag reaches only an existing native window, and before the
        // first show there may be none.
        hud.setClickThrough(hud.clickThrough);
        hud.panel->startDriving();
        hud.startCardPolling();
    });
}

// A hosted screen is dismissed first, while the panel is still there to let go of it, so its
// dismissal handler runs too.
void NativeHUD::hide()
{
    onMain([](NativeHUD& hud) {
        if (const std::optional<QString> hosted = hud.panelScreen.presenting())
            hud.dismiss(*hosted);
        if (hud.panel)
            hud.panel->stopDriving();
        hud.stopCardFeedNow();
        if (hud.panel)
            hud.panel->hide();
    });
}

void NativeHUD::rest()
{
    onMain([](NativeHUD& hud) { hud.set(HUD::State::idle); });
}

// Asks for the layout again and applies the answer to the existing panel.
void NativeHUD::reload()
{
    onMain([](NativeHUD& hud) { hud.applyLayout(); });
}

void NativeHUD::set(HUD::State state)
{
    onMain([state](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->apply(state);
    });
}

void NativeHUD::caption(const QString& text)
{
    onMain([text](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->setCaption(text);
    });
}

void NativeHUD::activity(const QString& text)
{
    onMain([text](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->showLite(text);
    });
}

// The value is clamped before it is handed over, and only the target is set here.
void NativeHUD::level(double value)
{
    const double clamped = clampedLevel(value);
    onMain([clamped](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->micTarget = clamped;
    });
}

void NativeHUD::agentPlan(const QString& request, const QList<AgentStep>& steps)
{
    onMain([request, steps](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->showMission(request, steps);
    });
}

void NativeHUD::agentStepStart(const QString& id)
{
    onMain([id](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->stepStart(id);
    });
}

void NativeHUD::agentStepResult(const QString& id, bool ok)
{
    onMain([id, ok](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->stepResult(id, ok);
    });
}

void NativeHUD::agentDone(bool ok, const QString& summary)
{
    onMain([ok, summary](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->missionDone(ok, summary);
    });
}

void NativeHUD::askConnect(const QString& app, const QString& url)
{
    onMain([app, url](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->showConnect(app, url);
    });
}

void NativeHUD::setDocked(bool docked)
{
    onMain([docked](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->setDocked(docked);
    });
}

// Kept even without a panel, because ensure applies them when it creates one.
void NativeHUD::setHoldKeys(const QStringList& keycaps)
{
    onMain([keycaps](NativeHUD& hud) {
        hud.holdKeys = keycaps;
        if (hud.panel)
            hud.panel->controlRow()->setHoldKeys(keycaps);
    });
}

void NativeHUD::setAssistantName(const QString& name)
{
    onMain([name](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->setAssistantName(name);
    });
}

void NativeHUD::setObserving(bool on)
{
    onMain([on](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->setObserving(on);
    });
}

void NativeHUD::actionCard(const ActionCardSpec& spec)
{
    onMain([spec](NativeHUD& hud) {
        if (hud.panel)
            hud.panel->showAction(spec);
    });
}

// Window size and place: the normal panel, or the hosting size while a screen is hosted; always hanging
// from the top of the host screen, centred.
void NativeHUD::applyWindowSize()
{
    const double chrome = metrics.dockH + metrics.slimH;
    const std::optional<HUDScreen> screen = services.screens.hostScreen();
    // With no screen the normal panel's height stands in, though the window is then not moved at
    // all.
    const double screenHeight = screen ? screen->frame.height() : normalPanel.height();
    const QSizeF size = panelScreen.windowSize(normalPanel, chrome, screenHeight);
    if (!panel || !screen)
        return;
    panel->setGeometry(qRound(screen->frame.x() + screen->frame.width() / 2.0 - size.width() / 2), screen->frame.top(),
        qRound(size.width()), qRound(size.height()));
}

// Built from the same inputs as applyWindowSize, so the hosted body and the window around it
// agree. A change to one must be made in the other.
double NativeHUD::hostedBodyHeight() const
{
    const double chrome = metrics.dockH + metrics.slimH;
    const std::optional<HUDScreen> screen = services.screens.hostScreen();
    const double screenHeight = screen ? screen->frame.height() : normalPanel.height();
    return panelScreen.bodyHeight(normalPanel, chrome, screenHeight);
}

// The pointer watch is started once and stays in place when the panel is hidden.
void NativeHUD::startHover()
{
    if (hoverStarted)
        return;
    hoverStarted = true;
    QPointer<NativeHUD> self(this);
    services.pointer.start([self] {
        if (self)
            self->evalHover();
    });
}

// Opens or closes the panel as the pointer comes and goes. It stands still while a screen is
// hosted, since that screen must keep its input wherever the pointer is.
void NativeHUD::evalHover()
{
    if (panelScreen.isPresenting())
        return;
    // The notched screen comes first, and the main screen is used only without one.
    std::optional<HUDScreen> screen = services.screens.notchedScreen();
    if (!screen)
        screen = services.screens.mainScreen();
    if (!screen)
        return;
    const QSizeF bar = stages ? stages->first : defaultBar;
    const QSizeF whole = stages ? stages->second : defaultPanel;
    // The current state goes in, because the region is wider once the pointer is inside.
    const QRectF region = hoverRegion(*screen, bar, visibleSize, whole, isHovering);
    // While the ask field holds the keyboard the panel stays open, wherever the pointer goes: what the user
    // types must keep landing in the field.
    const bool inside = region.contains(QPointF(services.screens.pointerLocation())) || askFieldHoldsKeyboard();
    // Only a crossing of the edge has an effect; movement within or outside the region ends here.
    if (inside == isHovering)
        return;
    isHovering = inside;
    // On the way in, clicks are accepted before the panel is told to open. On the way out, it is
    // told first, and then clicks and keyboard are let go.
    if (inside)
        setClickThrough(false);
    if (panel)
        panel->setHovering(inside);
    if (!inside) {
        setClickThrough(true);
        giveKeyboardBack();
    }
}

// Focus within the window is not enough: the window must also be the active one for typing to land
// in the field.
bool NativeHUD::askFieldHoldsKeyboard() const
{
    return panel && panel->isActiveWindow() && panel->controlRow()->askField()->hasFocus();
}

// Does nothing unless the panel has the keyboard, and leaves it there while the user is in the ask
// field.
void NativeHUD::giveKeyboardBack()
{
    if (panel && panel->isActiveWindow() && !askFieldHoldsKeyboard())
        services.focus.giveBack();
}

// The wish is stored even when there is no native window yet; show applies it later.
void NativeHUD::setClickThrough(bool on)
{
    clickThrough = on;
    if (panel && panel->windowHandle())
        panel->windowHandle()->setFlag(Qt::WindowTransparentForInput, on);
}

// Called once a hosted screen has gone. isHovering still has its value from before hosting; if it
// is true, input stays on and the next evalHover that finds the pointer outside releases it.
void NativeHUD::releaseInput()
{
    if (isHovering)
        return;
    setClickThrough(true);
    giveKeyboardBack();
}

// Filters the whole application, so Escape is caught whichever of its widgets has the focus. The
// flag keeps install and remove paired.
void NativeHUD::installEscape()
{
    if (escapeMonitor)
        return;
    qApp->installEventFilter(this);
    escapeMonitor = true;
}

// Only the application-wide filter goes; the one on the ask field is separate and stays.
void NativeHUD::removeEscape()
{
    if (!escapeMonitor)
        return;
    qApp->removeEventFilter(this);
    escapeMonitor = false;
}

bool NativeHUD::eventFilter(QObject* watched, QEvent* event)
{
    // The panel is shown without being activated, so the first press must fetch the keyboard. The
    // press itself goes on to the field.
    if (panel && watched == panel->controlRow()->askField() && event->type() == QEvent::MouseButtonPress
        && !panel->isActiveWindow())
        services.focus.take(panel);
    // The ask field's filter also leads here when no screen is hosted, so the flag is checked
    // before Escape is acted on. A used Escape goes no further.
    if (escapeMonitor && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        if (const std::optional<QString> hosted = panelScreen.presenting()) {
            dismiss(*hosted);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Fetches the sizes and applies them. The answer is parsed where it arrives, and this object is
// touched only after the switch to the main thread.
void NativeHUD::applyLayout()
{
    QPointer<NativeHUD> self(this);
    services.brain.send(brainPort.load(), {"GET", QStringLiteral("layout"), std::nullopt, 60s, authorization()},
        [self](std::optional<QByteArray> body) {
            const QHash<QString, QSizeF> sizes = NativeHUDFeeds::layoutSizes(body);
            Main::post([self, sizes] {
                if (!self)
                    return;
                // Applied even when no sizes came, so the panel gets the measured notch and the
                // defaults while it waits for a retry.
                self->finishLayout(sizes);
                if (!sizes.isEmpty()) {
                    self->layoutFetchSucceeded = true;
                    return;
                }
                // One retry at a time, and none without a panel to lay out.
                if (!self->panel || (self->layoutRetry && !self->layoutRetry->isCancelled()))
                    return;
                self->layoutRetry = self->services.clock.schedule(Clock::seconds(layoutRetrySeconds), self, [self] {
                    if (!self)
                        return;
                    // Emptied before the next fetch, or its failure would take this retry as still
                    // pending and schedule no other.
                    self->layoutRetry.reset();
                    if (self->panel && !self->layoutFetchSucceeded)
                        self->applyLayout();
                });
            });
        });
}

// The stored sizes and metrics must be set first, because the window size and the hosted body
// height below are computed from them.
void NativeHUD::finishLayout(const QHash<QString, QSizeF>& sizes)
{
    const AppliedLayout applied = layoutFrom(sizes, notchMetrics(services.screens.notchedScreen()));
    stages = std::pair(applied.bar, applied.panel);
    normalPanel = applied.panel;
    metrics = applied.layout;
    applyWindowSize();
    if (panel)
        panel->setLayout(metrics);
    // New metrics change the room left for a hosted screen, so its height is worked out again.
    if (panelScreen.isPresenting() && panel)
        panel->setScreenHeight(hostedBodyHeight());
}

// The lock lets the handler be replaced from another thread while cards are being fetched or
// delivered.
void NativeHUD::setOnCards(std::function<void(const QList<ActionCardSpec>&)> handler)
{
    std::lock_guard guard(cardsLock);
    onCards = std::move(handler);
}

void NativeHUD::startCardFeed()
{
    onMain([](NativeHUD& hud) { hud.startCardPolling(); });
}

void NativeHUD::stopCardFeed()
{
    onMain([](NativeHUD& hud) { hud.stopCardFeedNow(); });
}

// Going down stops the ticks but keeps cardFeedWanted, so polling resumes by itself once the brain
// is ready again. A feed that was never asked for, or was stopped, stays off.
void NativeHUD::setBrainReady(bool ready)
{
    onMain([ready](NativeHUD& hud) {
        hud.brainReady = ready;
        if (!ready)
            hud.cancelCardTicks();
        else if (hud.cardFeedWanted && !hud.cardPoll)
            hud.scheduleCardTick();
    });
}

void NativeHUD::stopCardFeedNow()
{
    cardFeedWanted = false;
    cancelCardTicks();
}

void NativeHUD::cancelCardTicks()
{
    if (cardPoll)
        cardPoll->cancel();
    cardPoll.reset();
}

// Records the wish even when the brain is not ready. The first request goes out on the first tick,
// not at once.
void NativeHUD::startCardPolling()
{
    cardFeedWanted = true;
    if (cardPoll || !brainReady)
        return;
    scheduleCardTick();
}

void NativeHUD::scheduleCardTick()
{
    QPointer<NativeHUD> self(this);
    // On the beat that the other polls of the same period keep, so that they wake the process together.
    cardPoll = PollBeat::schedule(services.clock, Clock::seconds(cardPollSeconds), this, [self] {
        // An empty cardPoll means the feed was stopped, so a tick that still arrives must not
        // start the chain again.
        if (!self || !self->cardPoll)
            return;
        self->fetchCards();
        // Each tick arranges the next one, whether or not a request went out.
        self->scheduleCardTick();
    });
}

void NativeHUD::fetchCards()
{
    // At most one request is out at a time; a slow answer makes ticks pass without sending instead
    // of piling up requests.
    if (requestInFlight)
        return;
    bool wanted = panel != nullptr;
    {
        // Held only to look at the handler, not during the send.
        std::lock_guard guard(cardsLock);
        wanted = wanted || bool(onCards);
    }
    if (!wanted)
        return;
    requestInFlight = true;
    QPointer<NativeHUD> self(this);
    services.brain.send(brainPort.load(), {"GET", QStringLiteral("cards"), std::nullopt, 3s, authorization()},
        [self](std::optional<QByteArray> body) {
            // Parsed here, on the network's thread; only the finished list reaches the main thread.
            const QList<ActionCardSpec> cards = NativeHUDFeeds::latest(NativeHUDFeeds::decodeCards(body));
            Main::post([self, cards] {
                if (self)
                    self->cardsArrived(cards);
            });
        });
}

void NativeHUD::cardsArrived(const QList<ActionCardSpec>& cards)
{
    // Cleared before any return: if it stayed set, no later tick would fetch again.
    requestInFlight = false;
    // Asked for while the brain was ready, answered after it went down: whoever answers is no longer known to be
    // ours.
    if (!brainReady)
        return;
    if (panel)
        panel->showCards(cards);
    std::function<void(const QList<ActionCardSpec>&)> handler;
    {
        // The handler is copied under the lock and called outside it, so it may call setOnCards
        // itself without a deadlock.
        std::lock_guard guard(cardsLock);
        handler = onCards;
    }
    if (handler)
        handler(cards);
}

// Sends the user's answer for a card. If no body can be made, completion gets false on the main
// thread; otherwise it is called straight from the answer's callback, with no switch back to the
// main thread.
void NativeHUD::decide(const QString& card, bool confirm, std::function<void(bool)> completion)
{
    onMain([card, confirm, completion = std::move(completion)](NativeHUD& hud) {
        const std::optional<QByteArray> body = NativeHUDFeeds::decisionBody(card, confirm);
        if (!body) {
            if (completion)
                completion(false);
            return;
        }
        hud.services.brain.send(hud.brainPort.load(),
            {"POST", QStringLiteral("cards/decision"), body, 6s, hud.authorization()},
            [completion](std::optional<QByteArray> answer) {
                if (completion)
                    completion(NativeHUDFeeds::decisionSettled(answer));
            });
    });
}

bool NativeHUD::canHost(const QString& screen) const
{
    return PanelScreen::hosts(screen);
}

bool NativeHUD::isHosting(const QString& screen) const
{
    return panelScreen.isPresenting(screen);
}

// Needs an existing panel. Clicks are switched on here because evalHover does not do it while a
// screen is hosted.
void NativeHUD::bringForward()
{
    setClickThrough(false);
    panel->show();
    services.focus.take(panel);
}

// Hosts a screen in the panel and returns whether it is now on show. It works on the calling
// thread instead of going through onMain, and must be called on the main thread because it creates
// widgets.
bool NativeHUD::present(const QString& screen, const QUrl& base, OnEffects onEffects, OnDismissed onDismissed)
{
    if (!PanelScreen::hosts(screen) || !services.screens.hostScreen())
        return false; // not a screen the panel hosts, or no screen to show the panel on
    ensure();
    // A screen already on show is only brought forward: its content stays, and the handlers passed
    // in this time are not taken over.
    if (panelScreen.isPresenting(screen)) {
        bringForward();
        return true;
    }
    if (panelScreen.open(screen).kind != PanelScreen::Change::Kind::present)
        return false;
    auto* bridge = new ScreenBridge(std::nullopt, false, std::move(onEffects), this, services.clock);
    bridge->load(screen, base);
    screenBridge = bridge;
    screenDismissed = std::move(onDismissed);
    // The window is resized after panelScreen has opened the screen, because the size depends on
    // whether one is hosted.
    applyWindowSize();
    panel->show();
    panel->raise();
    panel->showScreen(bridge->webView(), hostedBodyHeight());
    bringForward();
    installEscape();
    return true;
}

// Does nothing unless that very screen is hosted, so a late or repeated call is harmless to
// another one.
void NativeHUD::dismiss(const QString& screen)
{
    if (!panelScreen.isPresenting(screen))
        return;
    // Closed first, so that applyWindowSize below returns to the normal panel size.
    panelScreen.close(screen);
    // The panel lets go of the web view before the bridge that provides it is torn down.
    if (panel)
        panel->dismissScreen();
    if (screenBridge) {
        screenBridge->teardown();
        screenBridge->deleteLater();
    }
    screenBridge.clear();
    applyWindowSize();
    removeEscape();
    releaseInput();
    // Taken out of the field before the call and called last, so a handler that presents another
    // screen finds everything released, and its new handler is not overwritten.
    const OnDismissed dismissed = std::exchange(screenDismissed, nullptr);
    if (dismissed)
        dismissed(screen);
}

// A script meant for a screen that is no longer hosted is dropped, so it cannot run in the one
// that replaced it.
void NativeHUD::evaluate(const QString& script, const QString& screen)
{
    if (panelScreen.isPresenting(screen) && screenBridge)
        screenBridge->evaluate(script);
}

// Replaces the content in the existing bridge, so the window, the Escape filter and the dismissal
// handler stay as they are.
void NativeHUD::reload(const QString& screen, const QString& html, const QUrl& base)
{
    if (panelScreen.isPresenting(screen) && screenBridge)
        screenBridge->reload(html, base);
}
