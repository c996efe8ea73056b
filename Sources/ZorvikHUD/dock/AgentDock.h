// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/HUDScreens.h"
#include "ZorvikKit/Clock.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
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
// border, scripts and messages are confined to the brain's origin). Every operation may be called from any
// thread and does its work on the main thread.
class AgentDock : public QObject {
    Q_OBJECT

public:
    struct Services {
        Clock& clock;
        HUDScreens& screens;
        PanelFocus& focus;
        DockSounds& sounds;
    };

    static constexpr double retrySeconds = 0.6;
    static constexpr double verticalBias = 0;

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
    void pageLoaded(bool ok);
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
