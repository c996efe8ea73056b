// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/cards/ActionCardSpec.h"
#include "ZorvikHUD/native/NativeHUDView.h"
#include "ZorvikHUD/screens/PanelScreen.h"
#include "ZorvikHUD/screens/ScreenPanelHost.h"
#include "ZorvikKit/Clock.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class HUDBrainLink;
class HUDScreens;
class PanelFocus;
class PointerWatch;
class ScreenBridge;
class WorkItem;
struct HUDScreen;

// The native panel: the default heads-up display. One borderless window hangs from the top edge of the
// screen with a NativeHUDView as its content; every display call becomes a call on that view. The window lets
// clicks through to the applications beneath it except while the pointer is near its shape. The panel also
// reads the brain's HUD endpoints (its layout, the action cards every 0.7 s, card decisions) and can host the
// settings screen inside itself.
//
// Every display operation may be called from any thread: it runs at once on the main thread, else it is queued
// there in order. Until the panel is first shown (or hosts a screen) it has no window and those operations
// do nothing; only its card feed runs.
class NativeHUD : public QObject, public VoiceHUD, public ScreenPanelHost {
    Q_OBJECT

public:
    struct Services {
        Clock& clock;
        HUDBrainLink& brain;
        HUDScreens& screens;
        PointerWatch& pointer;
        PanelFocus& focus;
    };

    static constexpr double cardPollSeconds = 0.7;
    static constexpr double layoutRetrySeconds = 0.6;

    // The hover region for the pointer, in global coordinates, from the screen, the bar's size, the shape's
    // reported size (none yet: the bar, or the whole panel while hovering) and whether the pointer is near.
    static QRectF hoverRegion(
        const HUDScreen& screen, QSizeF bar, std::optional<QSizeF> shape, QSizeF panel, bool hovering);
    // The panel's geometry from a layout answer's sizes and the measured housing.
    struct AppliedLayout {
        QSizeF bar;
        QSizeF panel;
        NativeHUDView::Layout layout;
    };
    static AppliedLayout layoutFrom(const QHash<QString, QSizeF>& sizes, std::optional<QSizeF> measuredNotch);
    static std::optional<QSizeF> notchMetrics(const std::optional<HUDScreen>& notched);

    NativeHUD();
    explicit NativeHUD(Services services);
    ~NativeHUD() override;

    // VoiceHUD.
    void configure(int port) override;
    void show() override;
    void hide() override;
    void rest() override;
    void reload() override;
    void set(HUD::State state) override;
    void caption(const QString& text) override;
    void activity(const QString& text) override;
    void level(double value) override;
    void agentPlan(const QString& request, const QList<AgentStep>& steps) override;
    void agentStepStart(const QString& id) override;
    void agentStepResult(const QString& id, bool ok) override;
    void agentDone(bool ok, const QString& summary) override;
    void askConnect(const QString& app, const QString& url) override;
    void setDocked(bool docked) override;
    void setHoldKeys(const QStringList& keycaps) override;
    // The card feed asks the brain only while it is ready; until told otherwise it counts as ready (the panel on
    // its own). A feed started while the brain is not ready waits for it.
    void setBrainReady(bool ready) override;

    // Only the native panel.
    void setAssistantName(const QString& name);
    void setObserving(bool on);
    void actionCard(const ActionCardSpec& spec);
    // Receives every card list on the main thread, an empty one too.
    void setOnCards(std::function<void(const QList<ActionCardSpec>&)> handler);
    void startCardFeed();
    void stopCardFeed();
    // Posts the user's answer to a proposed card. The completion runs once: with false at once on the main
    // thread for a blank id, otherwise from the network's thread with the brain's "ok".
    void decide(const QString& card, bool confirm, std::function<void(bool)> completion);

    // ScreenPanelHost.
    bool canHost(const QString& screen) const override;
    bool isHosting(const QString& screen) const override;
    bool drawsOwnClose() const override { return false; }
    bool present(const QString& screen, const QUrl& base, OnEffects onEffects, OnDismissed onDismissed) override;
    void dismiss(const QString& screen) override;
    void evaluate(const QString& script, const QString& screen) override;
    void reload(const QString& screen, const QString& html, const QUrl& base) override;

    // What shows, for tests (main thread).
    NativeHUDView* view() const { return panel; }
    int port() const { return brainPort.load(); }
    bool ignoresMouseEvents() const { return clickThrough; }
    bool isHoveringPanel() const { return isHovering; }
    bool isPolling() const { return cardPoll != nullptr; }
    bool wantsCards() const { return cardFeedWanted; }
    bool layoutArrived() const { return layoutFetchSucceeded; }
    QSizeF panelSize() const { return normalPanel; }
    std::optional<std::pair<QSizeF, QSizeF>> stageSizes() const { return stages; }
    const NativeHUDView::Layout& hudLayout() const { return metrics; }
    ScreenBridge* hostedBridge() const { return screenBridge; }
    bool escapeInstalled() const { return escapeMonitor; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onMain(std::function<void(NativeHUD&)> work);
    void ensure();
    void applyWindowSize();
    double hostedBodyHeight() const;
    void startHover();
    void evalHover();
    void setClickThrough(bool on);
    bool askFieldHoldsKeyboard() const;
    // Back to the application the user came from, unless the ask field holds the keyboard.
    void giveKeyboardBack();
    void releaseInput();
    void installEscape();
    void removeEscape();
    void applyLayout();
    void finishLayout(const QHash<QString, QSizeF>& sizes);
    void startCardPolling();
    void stopCardFeedNow();
    void cancelCardTicks();
    void scheduleCardTick();
    void fetchCards();
    void cardsArrived(const QList<ActionCardSpec>& cards);
    QByteArray authorization() const;
    void bringForward();

    std::unique_ptr<HUDBrainLink> ownedBrain;
    Services services;
    QPointer<NativeHUDView> panel;
    // The keycaps a panel made later starts with; none: the default shortcut's.
    std::optional<QStringList> holdKeys;
    std::atomic<int> brainPort {VoiceHUD::defaultPort};
    bool hoverStarted = false;
    bool isHovering = false;
    bool clickThrough = true;
    std::optional<std::pair<QSizeF, QSizeF>> stages; // bar, panel
    QSizeF normalPanel {501, 620};
    NativeHUDView::Layout metrics {200, 37, 440, 44};
    PanelScreen panelScreen;
    QPointer<ScreenBridge> screenBridge;
    OnDismissed screenDismissed;
    bool escapeMonitor = false;
    std::optional<QSizeF> visibleSize;
    mutable std::mutex cardsLock;
    std::function<void(const QList<ActionCardSpec>&)> onCards;
    std::shared_ptr<WorkItem> cardPoll;
    bool cardFeedWanted = false;
    bool brainReady = true;
    bool requestInFlight = false;
    bool layoutFetchSucceeded = false;
    std::shared_ptr<WorkItem> layoutRetry; // at most one pending, however many reloads asked
};
