// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUDScreens.h"
#include "ZorvikKit/Clock.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class BrainPage;
class DockSounds;
class PageLoadWatch;
class PanelFocus;
class QPropertyAnimation;
class QWebEngineView;
class QWidget;

// A narrow strip at the right edge of the screen the user works on, showing the brain's "/dock" page (the
// agents it runs) in a floating panel that never brings the application forward. Collapsed it is a slim rail,
// expanded a column; opening and closing play a short cue. The page drives the strip through its messages
// (expand, collapse, toggle, resize, select an agent, focus or leave its text field); the application drives
// the page through `window.dock`. Only the brain's own pages load in it (security: the page's navigation
// border, scripts and messages are confined to the brain's origin), and a page that misbehaves is held in: its
// calls are passed on only when they are the dock's and at a bounded rate, and one that keeps failing to load is
// asked for less and less often and then not at all. Every operation may be called from any thread and does its
// work on the main thread.
class AgentDock : public QObject {
    Q_OBJECT

public:
    struct Services {
        Clock& clock;
        HUDScreens& screens;
        PanelFocus& focus;
        DockSounds& sounds;
    };

    // A page that did not come (no answer, or an error status) is asked for again after `retrySeconds`, then
    // after twice as long each time; after `maxFailures` failures in a row the dock stops asking until it is
    // shown again, and says why in place of the page.
    static constexpr double retrySeconds = 0.6;
    static constexpr int maxFailures = 5;
    // The page's calls reach the application at most `forwardLimit` times in any `forwardWindowSeconds`.
    static constexpr int forwardLimit = 5;
    static constexpr double forwardWindowSeconds = 2;
    static constexpr double verticalBias = 0;

    // Why the page did not come: `status` is the brain's HTTP status, or 0 when it did not answer.
    enum class Failure { refused, error, unanswered };
    static QString failureReason(Failure failure, int status);
    // The strip's own page in place of one that did not come; `stopped` once it has given up asking.
    static QString failurePage(const QString& reason, bool stopped);
    // The names of the page's own actions that are passed on through `onAction` ("dock_" and a lower-case name);
    // a page calling anything else is not heard.
    static bool isDockAction(const QString& method);

    // The strip's frame on a screen's visible area for a width and a wanted height.
    static QRectF dockFrame(const QRect& visibleFrame, double width, double height);
    // A text as a script string literal (quoted and escaped); '' when it cannot be written.
    static QString jsString(const QString& text);
    // A page argument's number (JSON true and false count as 1 and 0), else nothing.
    static std::optional<double> num(const QJsonValue& value);
    // The page shim: `window.pywebview.api.<name>(…)` posts {"method": name, "args": […]} to the dock.
    static QString shimSource();

    AgentDock();
    explicit AgentDock(Services services);
    ~AgentDock() override;

    std::function<void(const QString& id)> onSelect;
    std::function<void(bool expanded)> onToggle;
    // The page's own actions (`isDockAction`) the dock does not handle itself.
    std::function<void(const QString& method, const QJsonArray& args)> onAction;
    std::optional<QString> openSound = QStringLiteral("Tink");
    std::optional<QString> closeSound = QStringLiteral("Pop");

    void configure(int port, const QString& path);
    void show();
    void hide();
    void reload();
    void expand();
    void collapse();
    void setExpanded(bool expanded);
    void toggle();
    void setWidths(double collapsed, double expanded);
    void setHeight(double height);
    // `json` must be JSON text (the list of agents, one agent); anything else is not sent to the page.
    void setAgents(const QString& json);
    void upsertAgent(const QString& json);
    void removeAgent(const QString& id);
    void evaluate(const QString& js);

    // The displays changed: the strip keeps its screen while it is attached and takes its new geometry.
    void screenParametersChanged();

    // What shows (main thread).
    QWidget* panel() const { return dockPanel; }
    QWebEngineView* webView() const { return web; }
    BrainPage* page() const;
    bool isExpanded() const { return expandedState; }
    bool isLoaded() const { return loaded; }
    // Page loads that failed in a row; whether the dock has stopped asking.
    int failureCount() const { return failures; }
    bool hasGivenUp() const { return gaveUp; }
    double collapsedWidth() const { return narrow; }
    double expandedWidth() const { return wide; }
    double height() const { return wanted; }
    QStringList pendingScripts() const { return pendingJS; }
    std::optional<QRectF> currentDockFrame() const;
    double alphaTarget() const { return alphaGoal; }

private:
    void onMain(std::function<void(AgentDock&)> work);
    void ensure();
    void load();
    void reposition(bool animated);
    void playCue(bool open);
    void eval(const QString& js);
    void fadeTo(double alpha, double seconds, std::function<void()> done = {});
    void pageLoaded();
    void pageFailed(Failure failure, int status);
    void retryLater();
    // Whether one more of the page's calls may be passed on now; counts it when it may.
    bool mayForward();
    void message(const QJsonValue& body);
    void handleToggle(const QJsonArray& args);
    void handleReady(const QJsonArray& args);
    void handleResize(const QJsonArray& args);
    void storeWidths(std::optional<double> collapsed, std::optional<double> expanded);
    std::optional<HUDScreen> activeScreen() const;
    void sendSetExpanded();
    void observeScreenChanges();
    void watchScreen(class QScreen* screen);

    Services services;
    QPointer<QWidget> dockPanel;
    QPointer<QWebEngineView> web;
    QPropertyAnimation* fade = nullptr;
    QPropertyAnimation* slide = nullptr;
    bool loaded = false;
    PageLoadWatch* loadWatch = nullptr; // owned by the page
    int failures = 0;
    bool gaveUp = false;
    std::shared_ptr<WorkItem> retry;
    QList<Clock::TimePoint> forwarded; // when the calls passed on in the last window were
    bool forwardsDropped = false;
    QStringList pendingJS;
    std::atomic<int> port {8765};
    QString path = QStringLiteral("/dock");
    mutable std::mutex configLock;
    bool expandedState = false;
    double narrow = 64;
    double wide = 380;
    double wanted = 420;
    std::optional<HUDScreen> preferredScreen;
    bool observingScreens = false;
    double alphaGoal = 0;
};
