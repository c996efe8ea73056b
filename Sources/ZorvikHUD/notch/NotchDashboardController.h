// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentStep.h"
#include "ZorvikHUD/HUD.h"
#include "ZorvikHUD/cards/ActionCardSpec.h"
#include "ZorvikHUD/notch/NotchBrainStatus.h"
#include "ZorvikHUD/notch/NotchCaptionStream.h"
#include "ZorvikHUD/notch/NotchCardFeed.h"
#include "ZorvikHUD/notch/NotchCardStage.h"
#include "ZorvikHUD/notch/NotchDisplayGeometry.h"
#include "ZorvikHUD/screens/PanelScreen.h"
#include "ZorvikHUD/screens/ScreenPanelHost.h"
#include "ZorvikKit/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ActionCardView;
class HUDScreens;
class NotchDashboardView;
class NotchDashboardWindow;
class NotchHoverGate;
class PanelFocus;
class PointerWatch;
class ScreenBridge;
class WorkItem;

// Owns the notch dashboard: the small panel at the top of the screen that shows the assistant's state, the
// running caption and the microphone meter, opens into a larger panel when the pointer rests on it, and shows
// one card at a time there: a decision on a proposed action card, a receipt of an action card, an agent
// mission, a connection request or a one-line activity note. It can also host the brain's settings screen
// inside the panel. The coordinator creates one, presents it and mirrors to it what it tells the HUD.
//
// Before the first successful `present()` every operation only updates the controller's own memory (cards,
// captions, timers); the display parts follow once there is a panel. Main thread only.
class NotchDashboardController final : public QObject, public ScreenPanelHost {
    Q_OBJECT

public:
    // The content height of a hosted screen, and how long after a dismissal the window shrinks back.
    static constexpr qreal hostedContentHeight = 620;
    static constexpr double restoreSeconds = 0.35;

    NotchDashboardController(HUDScreens& screens, PointerWatch& pointer, PanelFocus& focus,
        Clock& clock = Clock::system(), QObject* parent = nullptr);
    // The desktop's own displays, pointer and keyboard.
    explicit NotchDashboardController(Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~NotchDashboardController() override;

    // A control of the panel was pressed ("open_settings", "toggle_dock_cursor", "open_connections").
    std::function<void(const QString& control)> onOpen;
    // A question typed into the ask field.
    std::function<void(const QString& question)> onSubmit;
    // A tap on the notch row.
    std::function<void()> onTalk;
    // "Yes" (true) or "Don't do it" (false) on a decision card.
    std::function<void(const QString& id, bool confirm)> onCardDecision;

    // Builds the panel on the anchor display and shows it; later calls bring it to the front. Nothing without a
    // display (the next call tries again).
    void present();
    // Hides the panel; nothing is torn down.
    void dismiss();
    // Presents the panel and opens it, as a hover does, for `seconds`; after that it closes once the pointer is
    // not on it.
    void openFor(double seconds);
    void set(HUD::State state);
    void caption(const QString& text);
    // The bound hold-to-talk shortcut's keys for the dashboard's keycaps.
    void setHoldKeys(const QStringList& keycaps);
    void level(double value);
    void activity(const QString& text);
    void setAssistantName(const QString& name);
    void setDocked(bool docked);
    void setObserving(bool observing);
    // How the brain is, as the tray says it too; a down brain's reason stays readable in the open panel until
    // the status changes. Remembered for a panel built later.
    void setBrain(NotchBrainStatus status, const QString& reason = {});
    // A typed question that was not asked goes back into the ask field.
    void keepQuestion(const QString& question);
    // The typed questions waiting for their turn, in order.
    void setQueued(const QStringList& questions);
    // Settles the decision card and the receipt from one card list of the brain. A card the list no longer
    // holds, or holds as cleared, leaves the panel; a finished one leaves once it has shown for its time.
    void apply(const QList<ActionCardSpec>& cards);
    // The decision half of `apply` with the caller's own card views; no receipts.
    void apply(const QList<ActionCardSpec>& cards, const std::function<QWidget*(const ActionCardSpec&)>& render);
    void retireCard(const QString& id);
    // Only for an https address.
    void askConnect(const QString& app, const QString& url);
    void agentPlan(const QString& request, const QList<AgentStep>& steps);
    void agentStepStart(const QString& id);
    void agentStepResult(const QString& id, bool ok);
    void agentDone(bool ok, const QString& summary);
    // Tears everything down; also done by destruction.
    void invalidate();

    // Re-reads the displays (after the desktop's screens changed) and moves the panel to the anchor display.
    void refreshDisplay();

    // ScreenPanelHost: only the settings screen, drawn with the panel's own close control.
    bool canHost(const QString& screen) const override;
    bool isHosting(const QString& screen) const override;
    bool drawsOwnClose() const override { return true; }
    bool present(const QString& screen, const QUrl& base, OnEffects onEffects, OnDismissed onDismissed) override;
    void dismiss(const QString& screen) override;
    void evaluate(const QString& script, const QString& screen) override;
    void reload(const QString& screen, const QString& html, const QUrl& base) override;

    // What is there, for the coordinator and tests.
    NotchDashboardView* view() const { return dashboardView; }
    NotchDashboardWindow* window() const { return dashboardWindow; }
    NotchHoverGate* gate() const { return hoverGate.get(); }
    const std::optional<NotchDisplayGeometry>& display() const { return anchor; }
    const NotchCardStage& stage() const { return cardStage; }
    const NotchCardFeed& feed() const { return cards; }
    bool isTypedTurnLive() const { return typedTurnLive; }
    bool isObserving() const { return observing; }
    const PanelScreen& panelScreen() const { return hostedScreen; }
    ScreenBridge* screenBridge() const { return bridge.get(); }
    // The card on show in the card slot (through its holder), if any.
    QWidget* cardOnShow() const;
    // Where the pointer counts as over the panel, open or closed.
    QRectF hoverRegion(bool open) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ActionCardView* makeCard(const ActionCardSpec& spec);
    void showDecision(const ActionCardSpec& spec);
    void retireDecision();
    void showNotice(const ActionCardSpec& spec);
    void retireReceipt();
    void armLinger(double seconds);
    void cancelLinger();
    void armLiteFade();
    void clearStage();
    void pointerMoved();
    void repinWindow(std::optional<qreal> hostedContent);
    void removeEscape();
    void installEscape();
    void takeKeyboard();
    void giveKeyboardBack();

    HUDScreens& screens;
    PointerWatch& pointer;
    PanelFocus& focus;
    Clock& clock;

    NotchDashboardWindow* dashboardWindow = nullptr;
    NotchDashboardView* dashboardView = nullptr;
    // The keycaps a view made later starts with; none: the default shortcut's.
    std::optional<QStringList> holdKeys;
    std::unique_ptr<NotchHoverGate> hoverGate;
    bool watchingPointer = false;
    std::optional<NotchDisplayGeometry> anchor;
    bool watchingScreens = false;
    NotchCaptionStream captions;
    NotchCardFeed cards;
    HUD::State lastState = HUD::State::idle;
    std::shared_ptr<WorkItem> lingerTimer;
    bool lingering = false;
    bool typedTurnLive = false;
    // The receipt in the card body, and the last finished card shown as one: a finished card is shown for its
    // time once, however long the brain goes on listing it.
    std::optional<ActionCardSpec> receipt;
    std::optional<ActionCardSpec> lastFinishedReceipt;
    std::shared_ptr<WorkItem> receiptTimer;
    NotchCardStage cardStage;
    std::shared_ptr<WorkItem> liteFadeTimer;
    PanelScreen hostedScreen;
    std::unique_ptr<ScreenBridge> bridge;
    OnDismissed screenDismissed;
    bool escapeInstalled = false;
    bool holdsKeyboard = false;
    bool observing = false;
    NotchBrainStatus brainStatus = NotchBrainStatus::ready;
    QString brainReason;
    QStringList queued;
    // Pointer moves reach the controller through this, so none arrives after teardown.
    std::shared_ptr<NotchDashboardController*> self;
};
