// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/notch/NotchDashboardController.h"

#include "ZorvikHUD/HUDScreens.h"
#include "ZorvikHUD/PanelFocus.h"
#include "ZorvikHUD/PointerWatch.h"
#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/cards/ConnectCardView.h"
#include "ZorvikHUD/cards/GlassPanelView.h"
#include "ZorvikHUD/cards/LiteCardView.h"
#include "ZorvikHUD/cards/MissionCardView.h"
#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/notch/NotchCardHolder.h"
#include "ZorvikHUD/notch/NotchDashboardMetrics.h"
#include "ZorvikHUD/notch/NotchDashboardView.h"
#include "ZorvikHUD/notch/NotchDashboardWindow.h"
#include "ZorvikHUD/notch/NotchHoverGate.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/Text.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWebEngineView>

namespace {

// Runs the notch dashboard panel: it builds window, view and hover gate on first use and turns
// state, captions, notes, action cards, missions and hosted pages into what the panel shows and
// how long it stays open. Notes, receipts, missions and connection requests are tracked by one
// tenant record, which clearStage empties while its callers change the widgets. The gate opens and
// closes the panel from the pointer and the holds set here: notice, decision, composing and hosted
// screen. Timers release the notice hold. Values such as the brain status are kept and handed over
// when the view is built.
constexpr double typedTurnSeconds = 15;
constexpr double afterTypedTurnSeconds = 2.5;
constexpr double finishedSeconds = 4;
constexpr double failedSeconds = 7;
constexpr double liteSeconds = 3;
constexpr double levelWakeSeconds = 1.2;

// Four seconds for a card that is done, seven for any other state, so a failed or unconfirmed one
// can be read longer.
double lingerFor(ActionCardState state)
{
    return state == ActionCardState::done ? finishedSeconds : failedSeconds;
}

} // namespace

// `self` is a token for callbacks that may outlive this object: the pointer watch holds it weakly,
// and its handler does nothing once the token is gone.
NotchDashboardController::NotchDashboardController(
    HUDScreens& screens, PointerWatch& pointer, PanelFocus& focus, Clock& clock, QObject* parent)
    : QObject(parent)
    , screens(screens)
    , pointer(pointer)
    , focus(focus)
    , clock(clock)
    , self(std::make_shared<NotchDashboardController*>(this))
{
}

NotchDashboardController::NotchDashboardController(Clock& clock, QObject* parent)
    : NotchDashboardController(HUDScreens::desktop(), PointerWatch::desktop(), PanelFocus::desktop(), clock, parent)
{
}

NotchDashboardController::~NotchDashboardController()
{
    // Widgets may only be torn down on their own thread.
    if (Main::isMainThread())
        invalidate();
}

// Asked by the gate for the area that counts as the panel. A missing gate counts as no pending
// decision and a missing view as no card body or page, so this also works while the panel is being
// built.
QRectF NotchDashboardController::hoverRegion(bool open) const
{
    const bool decision = hoverGate && hoverGate->decisionPending();
    std::optional<qreal> cardBody;
    std::optional<qreal> hosted;
    if (dashboardView) {
        cardBody = dashboardView->cardBody();
        hosted = dashboardView->hostedContent();
    }
    return NotchDashboardMetrics::hoverRegion(anchor, open, decision, cardBody, hosted);
}

void NotchDashboardController::present()
{
    // The window survives dismiss(), which only hides it, so a later call just shows it again with
    // its state and handlers.
    if (dashboardWindow) {
        dashboardWindow->show();
        dashboardWindow->raise();
        return;
    }
    const std::optional<NotchDisplayGeometry> found = NotchDashboardMetrics::anchorDisplay(screens);
    if (!found)
        return;
    // Stored before the gate exists, because the gate's region is computed from it.
    anchor = found;
    dashboardView = new NotchDashboardView(*anchor, clock);
    // Hold keys, brain status, queued questions and, further down, observing may have been set
    // before there was a view; the new view catches up here.
    if (holdKeys)
        dashboardView->setHoldKeys(*holdKeys);
    dashboardView->setBrain(brainStatus, brainReason);
    dashboardView->setQueued(queued);
    dashboardWindow = new NotchDashboardWindow(
        NotchDashboardMetrics::windowFrame(*anchor, NotchDashboardMetrics::windowSize()).toRect());
    dashboardView->setParent(dashboardWindow);
    dashboardView->setGeometry(QRect(QPoint(), dashboardWindow->size()));

    hoverGate = std::make_unique<NotchHoverGate>([this](bool open) { return hoverRegion(open); },
        NotchHoverGate::mainQueueScheduler(clock),
        [this](bool expanded) {
            if (dashboardView)
                dashboardView->setExpanded(expanded, true);
            // Closing ends the tenant, the receipt and its timer. Code that swaps one hold for
            // another must therefore set the new one first, or the panel may close in between and
            // lose the card.
            if (!expanded)
                clearStage();
        });

    dashboardView->onOpen = [this](const QString& control) {
        if (onOpen)
            onOpen(control);
    };
    dashboardView->onSubmit = [this](const QString& question) {
        // A typed question holds the panel open for up to 15 seconds; set() shortens this once the
        // assistant returns to idle. The hold is in place before the handler runs.
        typedTurnLive = true;
        hoverGate->setNotice(true);
        armLinger(typedTurnSeconds);
        if (onSubmit)
            onSubmit(question);
    };
    dashboardView->onTap = [this] {
        if (onTalk)
            onTalk();
    };
    dashboardView->onComposingChange = [this](bool composing) { hoverGate->setComposing(composing); };
    dashboardView->onClaimKeyboard = [this] { takeKeyboard(); };
    dashboardView->onReleaseKeyboard = [this] { giveKeyboardBack(); };

    if (observing != dashboardView->isObserving())
        dashboardView->setObserving(observing);

    // Started once and kept while the window is only hidden; invalidate() clears the flag, so a
    // rebuilt panel starts a new watch.
    if (!watchingPointer) {
        watchingPointer = true;
        std::weak_ptr<NotchDashboardController*> weak = self;
        pointer.start([weak] {
            if (const auto controller = weak.lock())
                (*controller)->pointerMoved();
        });
    }
    if (!watchingScreens) {
        watchingScreens = true;
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (app) {
            // Geometry changes are reported by each screen itself, so screens present now and
            // those added later are both connected.
            auto watch = [this](QScreen* screen) {
                connect(screen, &QScreen::geometryChanged, this, &NotchDashboardController::refreshDisplay);
            };
            for (QScreen* screen : QGuiApplication::screens())
                watch(screen);
            connect(app, &QGuiApplication::screenAdded, this, [this, watch](QScreen* screen) {
                watch(screen);
                refreshDisplay();
            });
            connect(app, &QGuiApplication::screenRemoved, this, &NotchDashboardController::refreshDisplay);
            connect(app, &QGuiApplication::primaryScreenChanged, this, &NotchDashboardController::refreshDisplay);
        }
    }

    dashboardView->relayout(false);
    // The pointer watch reports movement only, so the first click-through state is worked out here
    // from the closed shape, for a pointer that is resting.
    dashboardWindow->setClickThrough(
        !NotchDashboardMetrics::hoverRegion(anchor, false, false, std::nullopt, std::nullopt)
             .contains(screens.pointerLocation()));
    dashboardWindow->show();
    dashboardWindow->raise();
}

void NotchDashboardController::dismiss()
{
    if (dashboardWindow)
        dashboardWindow->hide();
}

void NotchDashboardController::openFor(double seconds)
{
    present();
    // No gate means present() found no display to build the panel on.
    if (!hoverGate)
        return;
    hoverGate->setNotice(true);
    armLinger(seconds);
}

void NotchDashboardController::pointerMoved()
{
    if (!hoverGate)
        return;
    const QPoint location = screens.pointerLocation();
    hoverGate->pointerMoved(location);
    // Outside the shape, clicks go to the windows below the panel.
    if (dashboardWindow && dashboardView) {
        // The view fills the window from its top left corner, so shifting its rectangle by the
        // window's position gives screen coordinates, the same as the pointer's.
        const QRectF shape = dashboardView->interactiveRect().translated(dashboardWindow->geometry().topLeft());
        dashboardWindow->setClickThrough(!shape.contains(location));
    }
}

void NotchDashboardController::refreshDisplay()
{
    const std::optional<NotchDisplayGeometry> found = NotchDashboardMetrics::anchorDisplay(screens);
    // Without a display the last anchor stays in force, and the window is left where it was.
    if (!found)
        return;
    anchor = found;
    // Done even when the display is unchanged; only the view's own layout is skipped then. A
    // hosted page keeps its room, because repinWindow asks the view for its height when given
    // none.
    repinWindow(std::nullopt);
    if (dashboardView && !(dashboardView->display() == *found)) {
        dashboardView->setDisplay(*found);
        dashboardView->relayout(false);
    }
}

void NotchDashboardController::repinWindow(std::optional<qreal> hostedContent)
{
    if (!dashboardWindow || !anchor)
        return;
    // The height passed in wins, which lets present() enlarge the window before the view knows
    // about the page.
    const std::optional<qreal> content
        = hostedContent ? hostedContent : (dashboardView ? dashboardView->hostedContent() : std::nullopt);
    const QSizeF size = NotchDashboardMetrics::windowSize(*anchor, content);
    dashboardWindow->setGeometry(NotchDashboardMetrics::windowFrame(*anchor, size).toRect());
    if (dashboardView)
        dashboardView->setGeometry(QRect(QPoint(), size.toSize()));
    dashboardWindow->update();
}

void NotchDashboardController::set(HUD::State state)
{
    if (dashboardView)
        dashboardView->apply(state);
    // The view has already been given the state; what follows is for real changes only. An idle
    // repeated just after a question was typed therefore does not cut its hold short.
    if (state == lastState)
        return;
    lastState = state;
    // The reply is over: the remaining part of the 15 seconds is replaced by 2.5.
    if (state == HUD::State::idle && typedTurnLive) {
        typedTurnLive = false;
        armLinger(afterTypedTurnSeconds);
    }
}

void NotchDashboardController::caption(const QString& text)
{
    // An empty optional means leave the caption alone, while an empty string inside it clears the
    // caption.
    const std::optional<QString> shown = captions.accept(text);
    if (shown && dashboardView)
        dashboardView->setCaption(*shown);
}

void NotchDashboardController::setHoldKeys(const QStringList& keycaps)
{
    holdKeys = keycaps;
    if (dashboardView)
        dashboardView->setHoldKeys(keycaps);
}

void NotchDashboardController::level(double value)
{
    if (!dashboardView)
        return;
    dashboardView->setMicTarget(VoiceHUD::clampedLevel(value));
    dashboardView->wake(levelWakeSeconds);
}

void NotchDashboardController::activity(const QString& text)
{
    const QString line = Text::trimmed(text);
    if (line.isEmpty()) {
        // A blank line takes down a note only; a receipt, mission or connection request keeps its
        // place.
        if (cardStage.tenant == NotchCardTenant::lite) {
            clearStage();
            if (dashboardView)
                dashboardView->setCardBody(nullptr);
            if (hoverGate)
                hoverGate->setNotice(false);
        }
        return;
    }
    // Notes never open the panel: one that arrives while it is closed is dropped, not kept for
    // later.
    if (!dashboardView || !dashboardView->isExpanded())
        return;
    // A note already on show takes the new text in place. Its holder must lay it out again, since
    // the wanted size depends on the text, and its three seconds start over.
    if (auto* lite = qobject_cast<LiteCardView*>(cardOnShow()); lite && cardStage.tenant == NotchCardTenant::lite) {
        lite->setText(line);
        if (auto* holder = qobject_cast<NotchCardHolder*>(lite->parentWidget()))
            holder->relayout();
        armLiteFade();
        return;
    }
    if (!cardStage.admitsActivity())
        return;
    cardStage.tenant = NotchCardTenant::lite;
    dashboardView->setCardBody(new LiteCardView(line));
    // Used without a check because the gate is built together with the view, which was tested
    // above.
    hoverGate->setNotice(true);
    armLiteFade();
}

void NotchDashboardController::armLiteFade()
{
    if (liteFadeTimer)
        liteFadeTimer->cancel();
    liteFadeTimer = clock.schedule(Clock::seconds(liteSeconds), this, [this] {
        // clearStage leaves this timer running, so by now the body may belong to another tenant,
        // which must not be taken down.
        if (cardStage.tenant != NotchCardTenant::lite)
            return;
        clearStage();
        if (dashboardView)
            dashboardView->setCardBody(nullptr);
        if (hoverGate)
            hoverGate->setNotice(false);
    });
}

void NotchDashboardController::setAssistantName(const QString& name)
{
    if (dashboardView)
        dashboardView->setAssistantName(name);
}

void NotchDashboardController::setDocked(bool docked)
{
    if (dashboardView)
        dashboardView->setDocked(docked);
}

void NotchDashboardController::setObserving(bool on)
{
    observing = on;
    if (dashboardView && dashboardView->isObserving() != on)
        dashboardView->setObserving(on);
}

void NotchDashboardController::setBrain(NotchBrainStatus status, const QString& reason)
{
    brainStatus = status;
    // A reason is kept only while the brain is down, so an old one cannot reach a view built
    // later.
    brainReason = status == NotchBrainStatus::down ? reason : QString();
    if (dashboardView)
        dashboardView->setBrain(brainStatus, brainReason);
}

void NotchDashboardController::keepQuestion(const QString& question)
{
    if (dashboardView)
        dashboardView->keepQuestion(question);
}

void NotchDashboardController::setQueued(const QStringList& questions)
{
    queued = questions;
    if (dashboardView)
        dashboardView->setQueued(questions);
}

QWidget* NotchDashboardController::cardOnShow() const
{
    return dashboardView ? dashboardView->cardOnShow() : nullptr;
}

ActionCardView* NotchDashboardController::makeCard(const ActionCardSpec& spec)
{
    auto* card = new ActionCardView(spec, false, GlassPanelView::groundFromEnvironment());
    if (onCardDecision) {
        // Holds no controller: the card, weakly, and the handler of the moment it was built.
        QPointer<ActionCardView> weak(card);
        card->setOnDecision([weak, decide = onCardDecision](bool confirm) {
            if (weak)
                decide(weak->spec().id, confirm);
        });
        card->apply(card->spec());
    }
    return card;
}

void NotchDashboardController::showDecision(const ActionCardSpec& spec)
{
    // Ends any tenant together with its receipt timer, so that a timer of the earlier card cannot
    // fire into the decision.
    clearStage();
    if (dashboardView)
        dashboardView->setDecisionBody(makeCard(spec));
    if (hoverGate)
        hoverGate->setDecisionPending(true);
}

void NotchDashboardController::retireDecision()
{
    if (dashboardView)
        dashboardView->setDecisionBody(nullptr);
    if (hoverGate)
        hoverGate->setDecisionPending(false);
}

void NotchDashboardController::apply(const QList<ActionCardSpec>& list)
{
    // The feed handles the decision card first and the receipt afterwards. A card that goes from
    // proposed to pending is retired as a decision by this call, then returned by notice() below
    // and shown as a receipt if the stage admits it.
    const NotchCardFeed::Change change = cards.apply(list);
    switch (change.kind) {
    case NotchCardFeed::Change::Kind::show:
        showDecision(*change.card);
        break;
    case NotchCardFeed::Change::Kind::retire:
        retireDecision();
        break;
    case NotchCardFeed::Change::Kind::unchanged:
        break;
    }
    // A pending receipt has no timer of its own; this takes it down when the list drops or clears
    // its card.
    if (receipt && !NotchCardFeed::holds(list, receipt->id))
        retireReceipt();
    if (const std::optional<ActionCardSpec> notice = cards.notice(list))
        showNotice(*notice);
}

// Shows decisions with a widget the caller builds. Receipts are left alone here: neither the
// receipt on show nor notice() is touched.
void NotchDashboardController::apply(
    const QList<ActionCardSpec>& list, const std::function<QWidget*(const ActionCardSpec&)>& render)
{
    const NotchCardFeed::Change change = cards.apply(list);
    switch (change.kind) {
    case NotchCardFeed::Change::Kind::show: {
        clearStage();
        QWidget* body = render ? render(*change.card) : nullptr;
        if (dashboardView)
            dashboardView->setDecisionBody(body);
        else if (body && !body->parent())
            body->deleteLater();
        // When nothing was rendered the gate is not held, since no card is there to wait for.
        if (hoverGate)
            hoverGate->setDecisionPending(body != nullptr);
        break;
    }
    case NotchCardFeed::Change::Kind::retire:
        retireDecision();
        break;
    case NotchCardFeed::Change::Kind::unchanged:
        break;
    }
}

void NotchDashboardController::showNotice(const ActionCardSpec& spec)
{
    // The card on show, unchanged: the brain lists it on every poll.
    if (receipt == spec)
        return;
    const bool finished = spec.state.isTerminal();
    // clearStage empties `receipt` but not this record, so a finished card still listed after its
    // receipt went away is not raised again.
    if (finished && lastFinishedReceipt == spec)
        return;
    if (!cardStage.admitsNotice())
        return;
    cardStage.tenant = NotchCardTenant::notice;
    receipt = spec;
    if (dashboardView) {
        auto* card = new ActionCardView(spec, true, GlassPanelView::groundFromEnvironment());
        dashboardView->setReceiptBody(new NotchCardHolder(card));
    }
    if (hoverGate)
        hoverGate->setNotice(true);
    if (receiptTimer)
        receiptTimer->cancel();
    // A pending card has no known end, so a running linger is cancelled and the notice hold stays
    // until another event changes it.
    if (!finished) {
        cancelLinger();
        return;
    }
    // Recorded only after the stage admitted the card; one refused because a mission held the body
    // can still be shown from a later list.
    lastFinishedReceipt = spec;
    armLinger(lingerFor(spec.state));
    // Read by then: the ask field comes back, even with the pointer on the panel.
    receiptTimer = clock.schedule(Clock::seconds(lingerFor(spec.state)), this, [this, spec] {
        // Compares the whole card, so a receipt that has meanwhile been replaced or updated is
        // left alone.
        if (receipt == spec)
            retireReceipt();
    });
}

void NotchDashboardController::retireReceipt()
{
    if (cardStage.tenant != NotchCardTenant::notice)
        return;
    clearStage();
    if (dashboardView)
        dashboardView->setReceiptBody(nullptr);
    // Unless a typed question or a reply still wants the panel held.
    if (hoverGate && !typedTurnLive && !lingering)
        hoverGate->setNotice(false);
}

void NotchDashboardController::retireCard(const QString& id)
{
    // Only when the id is that of the current proposal; any other id leaves the decision card on
    // show.
    if (cards.retire(id).kind == NotchCardFeed::Change::Kind::retire)
        retireDecision();
}

void NotchDashboardController::askConnect(const QString& app, const QString& url)
{
    if (!url.startsWith(QStringLiteral("https://")))
        return;
    clearStage();
    cardStage.tenant = NotchCardTenant::connect;
    if (dashboardView) {
        auto* decision = qobject_cast<ActionCardView*>(dashboardView->decisionSlot()->content());
        if (!decision)
            decision = qobject_cast<ActionCardView*>(dashboardView->cardOnShow());
        // The feed forgets the proposal being covered. A later list that still proposes it then
        // answers show; otherwise the feed would call it unchanged and the decision would not come
        // back.
        if (decision)
            cards.retire(decision->spec().id);
        dashboardView->setDecisionBody(nullptr);
    }
    // A linger left from earlier would release the notice hold and could close the panel over the
    // new card.
    cancelLinger();
    if (dashboardView) {
        auto* card = new ConnectCardView(app, url, clock);
        QPointer<ConnectCardView> weak(card);
        card->onDismiss = [this, weak] {
            // A call from a card that has since been replaced must not clear its successor.
            if (!weak || cardOnShow() != weak)
                return;
            clearStage();
            dashboardView->setCardBody(nullptr);
            if (hoverGate)
                hoverGate->setNotice(false);
        };
        card->onHeightChange = [this, weak] {
            if (weak && cardOnShow() == weak)
                dashboardView->remeasureCardBody();
        };
        dashboardView->setCardBody(card);
    }
    // The card's hold first, then the decision's release: the panel stays open in between instead of closing
    // (which would empty the stage and drop the card) and opening again.
    if (hoverGate) {
        hoverGate->setNotice(true);
        hoverGate->setDecisionPending(false);
    }
}

void NotchDashboardController::agentPlan(const QString& request, const QList<AgentStep>& steps)
{
    clearStage();
    cardStage.tenant = NotchCardTenant::mission;
    // A mission has no time limit while it runs: the hold set below lasts until agentDone starts
    // the closing timer or another event releases it.
    cancelLinger();
    if (dashboardView)
        dashboardView->setCardBody(new MissionCardView(request, steps));
    if (hoverGate)
        hoverGate->setNotice(true);
}

void NotchDashboardController::agentStepStart(const QString& id)
{
    // The cast also serves as the check that a mission is on show; steps that arrive after another
    // card took its place are ignored.
    if (auto* mission = qobject_cast<MissionCardView*>(cardOnShow()))
        mission->stepStart(id);
}

void NotchDashboardController::agentStepResult(const QString& id, bool ok)
{
    if (auto* mission = qobject_cast<MissionCardView*>(cardOnShow()))
        mission->stepResult(id, ok);
}

void NotchDashboardController::agentDone(bool ok, const QString& summary)
{
    auto* mission = qobject_cast<MissionCardView*>(cardOnShow());
    if (!mission)
        return;
    mission->done(ok, summary);
    // The result can change the height the card wants.
    dashboardView->remeasureCardBody();
    cancelLinger();
    QPointer<MissionCardView> weak(mission);
    // Uses the linger timer directly rather than armLinger, because this one must also remove the
    // card: after 4 seconds on success, 7 otherwise. `lingering` stays false meanwhile.
    lingerTimer = clock.schedule(Clock::seconds(ok ? finishedSeconds : failedSeconds), this, [this, weak] {
        if (!weak || cardOnShow() != weak)
            return;
        clearStage();
        dashboardView->setCardBody(nullptr);
        if (hoverGate)
            hoverGate->setNotice(false);
    });
}

// There is a single linger, and the latest call wins even when it is shorter. The flag tells
// retireReceipt that someone else still wants the panel held.
void NotchDashboardController::armLinger(double seconds)
{
    cancelLinger();
    lingering = true;
    lingerTimer = clock.schedule(Clock::seconds(seconds), this, [this] {
        lingering = false;
        if (hoverGate)
            hoverGate->setNotice(false);
    });
}

void NotchDashboardController::cancelLinger()
{
    if (lingerTimer)
        lingerTimer->cancel();
    lingerTimer.reset();
    lingering = false;
}

// Resets the record only. The widgets in the view, the gate's holds, the linger and the note's
// timer are left to the callers.
void NotchDashboardController::clearStage()
{
    cardStage.tenant.reset();
    receipt.reset();
    if (receiptTimer)
        receiptTimer->cancel();
    receiptTimer.reset();
}

void NotchDashboardController::invalidate()
{
    // Replacing the token expires the weak copy held by the running pointer watch, so its handler
    // falls silent and present() may start another.
    self = std::make_shared<NotchDashboardController*>(this);
    watchingPointer = false;
    removeEscape();
    if (watchingScreens) {
        watchingScreens = false;
        if (QCoreApplication* app = QCoreApplication::instance())
            disconnect(app, nullptr, this, nullptr);
        for (QScreen* screen : QGuiApplication::screens())
            disconnect(screen, nullptr, this, nullptr);
    }
    cancelLinger();
    if (liteFadeTimer)
        liteFadeTimer->cancel();
    if (receiptTimer)
        receiptTimer->cancel();
    if (dashboardView)
        dashboardView->haltTimers();
    // The page's web view sits in the dashboard's screen slot, so the bridge is shut down while
    // that view still exists.
    if (bridge) {
        bridge->teardown();
        bridge.reset();
    }
    if (dashboardWindow) {
        dashboardWindow->hide();
        delete dashboardWindow; // and the view with it
    }
    dashboardWindow = nullptr;
    dashboardView = nullptr;
    // After the window, because the view's handlers use the gate without a check.
    hoverGate.reset();
    anchor.reset();
}

bool NotchDashboardController::canHost(const QString& screen) const
{
    return PanelScreen::hosts(screen);
}

bool NotchDashboardController::isHosting(const QString& screen) const
{
    return hostedScreen.isPresenting(screen);
}

bool NotchDashboardController::present(
    const QString& screen, const QUrl& base, OnEffects onEffects, OnDismissed onDismissed)
{
    if (!PanelScreen::hosts(screen))
        return false;
    present();
    if (!dashboardView)
        return false; // no display to show the panel on
    // Already on show: only the keyboard is taken again. The callbacks passed with this call are
    // not stored; the ones from the first call stay in use.
    if (hostedScreen.isPresenting(screen)) {
        takeKeyboard();
        return true;
    }
    if (hostedScreen.open(screen) != PanelScreen::Change::present(screen))
        return false;

    bridge = std::make_unique<ScreenBridge>(std::nullopt, true, std::move(onEffects), nullptr, clock);
    bridge->load(screen, base);
    screenDismissed = std::move(onDismissed);

    // The window gets its larger size before the view makes room for the page, so the page has
    // space from the start.
    repinWindow(hostedContentHeight);
    if (dashboardView) {
        dashboardView->setHostedContent(hostedContentHeight);
        const qreal body = NotchDashboardMetrics::hostedBodyHeight(dashboardView->display(), hostedContentHeight);
        dashboardView->screenSlot()->place(bridge->webView(), body);
        if (dashboardView->isExpanded())
            dashboardView->relayout(true);
    }
    if (hoverGate)
        hoverGate->setScreenPresenting(true);
    if (dashboardWindow) {
        dashboardWindow->show();
        dashboardWindow->raise();
        // The page takes clicks at once, without waiting for the next pointer movement to update
        // this.
        dashboardWindow->setClickThrough(false);
        takeKeyboard();
    }
    installEscape();
    return true;
}

void NotchDashboardController::dismiss(const QString& name)
{
    if (!hostedScreen.isPresenting(name))
        return;
    const QString screen = name; // the caller's text may live in what this clears
    hostedScreen.close(screen);
    if (dashboardView && dashboardView->hostedContent()) {
        dashboardView->setHostedContent(std::nullopt);
        dashboardView->screenSlot()->dismiss();
        if (dashboardView->isExpanded())
            dashboardView->relayout(true);
    }
    if (hoverGate)
        hoverGate->setScreenPresenting(false);
    if (bridge) {
        bridge->teardown();
        bridge.reset();
    }
    removeEscape();
    // The keyboard goes back only when the pointer is off the panel and the window is still the
    // active one; with the pointer inside, the panel keeps it.
    if (!(hoverGate && hoverGate->isPointerInside()) && dashboardWindow && dashboardWindow->isActiveWindow())
        giveKeyboardBack();
    // The window keeps the page's size until this delay has passed; the view itself was told to
    // give up the page above.
    clock.schedule(Clock::seconds(restoreSeconds), this, [this] {
        // Unless a screen was hosted again meanwhile.
        if (dashboardView && !dashboardView->hostedContent())
            repinWindow(std::nullopt);
    });
    // Last, when the page is fully gone, and emptied before the call: it reports once, and a
    // handler that opens another screen can store a new callback without losing it.
    if (const OnDismissed report = std::exchange(screenDismissed, nullptr))
        report(screen);
}

void NotchDashboardController::evaluate(const QString& script, const QString& screen)
{
    // The name is compared so that a late script for a screen already left does not run in the
    // page now hosted.
    if (hostedScreen.isPresenting(screen) && bridge)
        bridge->evaluate(script);
}

void NotchDashboardController::reload(const QString& screen, const QString& html, const QUrl& base)
{
    if (hostedScreen.isPresenting(screen) && bridge)
        bridge->reload(html, base);
}

void NotchDashboardController::takeKeyboard()
{
    if (!dashboardWindow)
        return;
    // Remembers that there is something to return; giveKeyboardBack does nothing without it.
    holdsKeyboard = true;
    focus.take(dashboardWindow);
}

void NotchDashboardController::giveKeyboardBack()
{
    // Once: the window stays active for a moment after the keyboard has gone back, and a second return would
    // take it from where the first one put it.
    if (!std::exchange(holdsKeyboard, false))
        return;
    focus.giveBack();
}

void NotchDashboardController::installEscape()
{
    if (escapeInstalled)
        return;
    escapeInstalled = true;
    // On the application, since the key may go to any widget inside the panel. The flag keeps
    // install and remove paired.
    QCoreApplication::instance()->installEventFilter(this);
}

void NotchDashboardController::removeEscape()
{
    if (!escapeInstalled)
        return;
    escapeInstalled = false;
    // The application may already be gone when the controller is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool NotchDashboardController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return QObject::eventFilter(watched, event);
    // Only keys meant for the panel: another window of the application keeps its Escape.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Receivers that are not widgets fall through here, as does Escape while no page is hosted.
    if (!widget || !dashboardWindow || widget->window() != dashboardWindow || !hostedScreen.presenting())
        return QObject::eventFilter(watched, event);
    // A copy: dismissing clears what `presenting` holds.
    const QString hosted = *hostedScreen.presenting();
    dismiss(hosted);
    // The key is used up, so the widget it was meant for does not act on it as well.
    return true;
}
