// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/web/WebHUDProtocol.h"
#include "ZorvikKit/Clock.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class BrainPage;
class HUDBrainLink;
class HUDScreens;
class PageLoadWatch;
class PanelFocus;
class PointerWatch;
class QWebEngineView;
class QWidget;
class WorkItem;

// The heads-up display drawn by the brain's own HUD page: a see-through, borderless window hanging from the
// top centre of the screen shows http://127.0.0.1:<port>/hud, is driven through the page's `window.halvo`
// functions, and turns the messages the page posts into the HUD's callbacks. It reads the page's layout from
// the brain to size itself, and takes mouse input only while the pointer is over the part of the page on show.
//
// Every operation may be called from any thread and does its work on the main thread; scripts sent before
// the page has loaded wait, in order, until it has (those sent before the first `show()` are dropped).
class WebHUD final : public QObject, public VoiceHUD {
    Q_OBJECT

public:
    struct Services {
        Clock& clock;
        HUDBrainLink& brain;
        HUDScreens& screens;
        PointerWatch& pointer;
        PanelFocus& focus;
    };

    static constexpr double retrySeconds = 0.6;
    // Scripts kept while the page is not loaded, besides the latest level, state and caption.
    static constexpr qsizetype pendingLimit = 200;

    // The desktop's own services.
    WebHUD();
    explicit WebHUD(Services services, QObject* parent = nullptr);
    ~WebHUD() override;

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
    // The brain's page draws its own controls.
    void setHoldKeys(const QStringList&) override { }
    // The page asks the brain itself, and is loaded only from a brain known to be ours.
    void setBrainReady(bool) override { }
    // Any script for the page, through the same queue as the operations.
    void evaluate(const QString& script);

    // Where a connection's approval page and the page's https links open; the desktop's browser unless replaced.
    void setExternalOpener(std::function<void(const QUrl&)> opener);

    // What is there (main thread), for tests.
    int port() const { return brainPort.load(); }
    QWidget* window() const { return hudWindow; }
    QWebEngineView* webView() const { return web; }
    BrainPage* page() const;
    bool isLoaded() const { return loaded; }
    const QStringList& pendingScripts() const { return pendingJS; }
    bool isHovering() const { return hovering; }
    const std::optional<WebHUDProtocol::Stage>& stageSizes() const { return stage; }
    const std::optional<QSizeF>& visibleSize() const { return visible; }
    bool isClickThrough() const;

private:
    class KeyableWindow;

    void onMain(std::function<void(WebHUD&)> work);
    // What a script sets, when a later one of the same kind makes it moot.
    enum class Slot { none, level, state, caption };
    void send(const QString& script, Slot slot = Slot::none);
    void build();
    void load();
    void scheduleRetry();
    void pageServed(int status);
    void readLayout();
    void layoutRead(const WebHUDProtocol::Layout& layout);
    void place(QSizeF size);
    void startHoverTracking();
    void hoverTest();
    void pageMessage(const QJsonValue& body);
    void setClickThrough(bool through);
    // Back to the application the user came from, unless a text field of the page holds the keyboard.
    void giveKeyboardBack();

    std::unique_ptr<HUDBrainLink> ownedBrain;
    Services services;
    std::atomic<int> brainPort {defaultPort};
    QPointer<QWidget> hudWindow;
    QPointer<QWebEngineView> web;
    bool loaded = false;
    QStringList pendingJS;
    QList<Slot> pendingSlots; // beside pendingJS, one for each script
    bool droppingPending = false;
    bool trackingHover = false;
    bool hovering = false;
    std::optional<WebHUDProtocol::Stage> stage;
    std::optional<QSizeF> visible;
    std::shared_ptr<WorkItem> retry;
    PageLoadWatch* loadWatch = nullptr; // owned by the page
    std::function<void(const QUrl&)> openExternally;
    // Answers and pointer moves reach the HUD through this, so none arrives after it is gone.
    std::shared_ptr<WebHUD*> self;
};
