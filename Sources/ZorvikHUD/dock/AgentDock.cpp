// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/dock/AgentDock.h"

#include "ZorvikHUD/PanelFocus.h"
#include "ZorvikHUD/design/HUDCurves.h"
#include "ZorvikHUD/dock/DockSounds.h"
#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/PageLoadWatch.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikHUD/screens/WebEngineGraphics.h"
#include "ZorvikKit/Main.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEngineView>

#include <algorithm>
#include <cmath>

namespace {

// Runs a frameless strip at the right edge of a display that hosts the brain's agents page. Calls
// such as `show` and `setExpanded` go through `onMain`, and `ensure` builds the window, page and
// load watch when first needed. Scripts for the page wait in `pendingJS` until `pageLoaded`; a
// failed load leads to `retryLater` or to giving up. In the other direction the injected shim
// posts the page's calls to `message`, which changes the dock or passes them to callbacks within
// the `mayForward` limit. The expanded state, the two widths and the wanted height together decide
// `currentDockFrame`.
QString dockCall(const QString& function, const QString& argument)
{
    // The guards make the call a no-op on a page that lacks the function. Both values are filled
    // in by one `arg` call, so a "%1" inside the argument stays as it is.
    return QStringLiteral("window.dock && window.dock.%1 && window.dock.%1(%2)").arg(function, argument);
}

// JSON text from a caller, written back by our own JSON writer; nothing when it is not JSON.
std::optional<QString> canonicalJson(const QString& text)
{
    // QJsonDocument takes an array or object at the top, so the brackets let plain values through
    // too. They also expose the count: "1,2" gives two elements and empty text none, and both are
    // refused.
    QJsonParseError error {};
    const QJsonDocument wrapped = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !wrapped.isArray() || wrapped.array().size() != 1)
        return std::nullopt;
    const QByteArray written = QJsonDocument(wrapped.array()).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(written.mid(1, written.size() - 2));
}

} // namespace

// Sizes the strip to fit the visible area and sets it flush right. With 1920 visible pixels from x
// = 0, a width of 300 lands at x = 1620, and a width of 5000 is cut to 1912.
QRectF AgentDock::dockFrame(const QRect& visibleFrame, double width, double height)
{
    const double w = std::min(std::max(visibleFrame.width() - 8.0, 1.0), std::max(width, 1.0));
    const double h = std::min(double(visibleFrame.height()), std::max(height, 1.0));
    const double x = visibleFrame.x() + visibleFrame.width() - w;
    // A bias of 0 centres the strip, 1 puts it at the top, and values between move it up in
    // proportion.
    const double y = visibleFrame.y() + (visibleFrame.height() - h) / 2 * (1 - verticalBias);
    return QRectF(x, y, w, h);
}

// Makes a quoted JavaScript string by writing a one-element JSON array and removing its brackets,
// which leaves the escaping of quotes and backslashes to the JSON writer.
QString AgentDock::jsString(const QString& text)
{
    const QByteArray written = QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact);
    if (written.size() < 2)
        return QStringLiteral("''");
    return QString::fromUtf8(written.mid(1, written.size() - 2));
}

// Booleans count as 1 and 0. Strings are not parsed, so "300" gives nothing, as do null and a
// missing key.
std::optional<double> AgentDock::num(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

// The Proxy answers whatever method name the page asks for with a function that posts the name and
// arguments as one JSON string, the form `message` expects. The page gets a promise of null, so it
// learns nothing of the outcome, and a failing post is swallowed.
QString AgentDock::shimSource()
{
    return QStringLiteral(R"JS(
(function () {
  var post = function (name, args) {
    try {
      window.webkit.messageHandlers.dock.postMessage(JSON.stringify({method: name, args: args}));
    } catch (e) {}
    return Promise.resolve(null);
  };
  var api = new Proxy({}, {
    get: function (target, name) {
      return function () { return post(String(name), Array.prototype.slice.call(arguments)); };
    }
  });
  window.pywebview = {api: api};
})();
)JS");
}

// Uses the real desktop services; the other constructor takes them from outside. Neither opens a
// window, which is left to `ensure`.
AgentDock::AgentDock()
    : AgentDock(Services {Clock::system(), HUDScreens::desktop(), PanelFocus::desktop(), DockSounds::desktop()})
{
}

AgentDock::AgentDock(Services services)
    : services(services)
{
}

AgentDock::~AgentDock()
{
    // The window has no parent to delete it. Its view and both animations are its children and go
    // with it.
    delete dockPanel.data();
}

BrainPage* AgentDock::page() const
{
    return web ? qobject_cast<BrainPage*>(web->page()) : nullptr;
}

// Wraps the work in a guarded pointer, so work that is still waiting when the dock is deleted does
// nothing.
void AgentDock::onMain(std::function<void(AgentDock&)> work)
{
    QPointer<AgentDock> self(this);
    Main::run([self, work = std::move(work)] {
        if (self)
            work(*self);
    });
}

void AgentDock::configure(int newPort, const QString& newPath)
{
    // Takes effect with the next `load`; a page already shown stays. The path is a string that
    // `load` may be copying, hence the lock.
    port = newPort;
    std::lock_guard guard(configLock);
    path = newPath;
}

// Builds the window once and returns at once on later calls. It stays hidden and transparent here;
// `show` brings it up.
void AgentDock::ensure()
{
    if (dockPanel)
        return;
    auto* window = new QWidget;
    window->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
        | Qt::NoDropShadowWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the keyboard in the window the user is working in when the strip appears.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle(QStringLiteral("Zorvik agents"));
    window->setWindowOpacity(0);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = WebEngineGraphics::makeView(window);
    auto* brainPage = new BrainPage(view);
    view->setPage(brainPage);
    view->setAttribute(Qt::WA_TranslucentBackground);
    layout->addWidget(view);
    QPointer<AgentDock> self(this);
    // Injected at document creation, so the API object exists before the page's own scripts look
    // for it.
    brainPage->addBrainScript(QStringLiteral("zorvik-dock-shim"), shimSource(), QWebEngineScript::DocumentCreation);
    brainPage->addMessageHandler(QStringLiteral("dock"), [self](const QJsonValue& body) {
        if (self)
            self->message(body);
    });
    // The page came when the brain served it without an error status; anything else is a failure.
    loadWatch = new PageLoadWatch(*brainPage, services.clock, [this](PageLoadWatch::Outcome outcome, int status) {
        // The refusals 401 and 403 are tested before the general range from 400 up, which would
        // otherwise report them as plain errors.
        if (outcome != PageLoadWatch::Outcome::served)
            pageFailed(Failure::unanswered, 0);
        else if (status == 401 || status == 403)
            pageFailed(Failure::refused, status);
        else if (status >= 400)
            pageFailed(Failure::error, status);
        else
            pageLoaded();
    });

    // Without a display the window still gets a size; a later screen change or `show` puts it in
    // place.
    const QRectF frame = currentDockFrame().value_or(QRectF(0, 0, narrow, wanted));
    window->setGeometry(frame.toRect());
    fade = new QPropertyAnimation(window, "windowOpacity", window);
    slide = new QPropertyAnimation(window, "geometry", window);
    dockPanel = window;
    web = view;
    observeScreenChanges();
    // Comes last because `load` reaches the page through `web` and reports to `loadWatch`.
    load();
}

// Does nothing when there is no page or the configured address is unusable. An accepted request
// ends in `pageLoaded` or `pageFailed` through the load watch.
void AgentDock::load()
{
    BrainPage* brainPage = page();
    if (brainPage == nullptr)
        return;
    QString pagePath;
    {
        std::lock_guard guard(configLock);
        pagePath = path;
    }
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(port.load()), QUrl::StrictMode);
    const QUrl address(base.toString() + pagePath, QUrl::StrictMode);
    // The path is joined as text and could alter the address: port 876 with the path "5/x" would
    // read as port 8765. Comparing host and port with the base catches that.
    if (!base.isValid() || !address.isValid() || address.port() != base.port() || address.host() != base.host())
        return;
    brainPage->setBrainBase(base);
    // The token of this moment, for the page and for everything it loads from the brain.
    brainPage->setAuthorization(ScreenBridge::authorization());
    QWebEngineHttpRequest request(address);
    ScreenBridge::authorize(request);
    if (brainPage->loadFromBrain(request))
        loadWatch->started(address);
}

// Ends the run of failures and brings the page up to date. Setting `loaded` first lets the `eval`
// calls below run directly instead of joining the queue.
void AgentDock::pageLoaded()
{
    failures = 0;
    forwardsDropped = false;
    loaded = true;
    // The queue is emptied before it is run, and its scripts keep the order in which they were
    // asked for.
    const QStringList held = std::exchange(pendingJS, {});
    if (BrainPage* brainPage = page()) {
        for (const QString& js : held)
            brainPage->runJavaScript(js);
    }
    eval(dockCall(QStringLiteral("setNative"), QStringLiteral("true")));
    // A new page does not know the dock's state, so it is told after the queued scripts.
    sendSetExpanded();
}

// Counts failures in a row, shows the reason in the strip, and either plans another attempt or
// gives up once `maxFailures` is reached.
void AgentDock::pageFailed(Failure failure, int status)
{
    ++failures;
    const QString reason = failureReason(failure, status);
    const bool stopped = failures >= maxFailures;
    // What the brain sent with an error status goes, scripts and all: the strip says why instead.
    if (BrainPage* brainPage = page())
        brainPage->showMarkup(failurePage(reason, stopped));
    if (!stopped) {
        retryLater();
        return;
    }
    gaveUp = true;
    qWarning("AgentDock: the agents page failed %d times in a row (%s); it is not asked for again until the dock "
             "is shown again",
        failures, qPrintable(reason));
}

void AgentDock::retryLater()
{
    // The wait doubles with each failure in a row: with a base of 2 seconds it is 2, then 4, then
    // 8.
    const double delay = retrySeconds * std::pow(2.0, std::max(failures - 1, 0));
    QPointer<AgentDock> self(this);
    retry = services.clock.schedule(Clock::seconds(delay), this, [self] {
        if (!self)
            return;
        // Cleared before loading, because `reload` takes a set `retry` to mean that an attempt is
        // still due.
        self->retry.reset();
        self->load();
    });
}

QString AgentDock::failureReason(Failure failure, int status)
{
    switch (failure) {
    case Failure::refused:
        return QStringLiteral("The brain refused the agents page (HTTP %1).").arg(status);
    case Failure::error:
        return QStringLiteral("The brain answered the agents page with an error (HTTP %1).").arg(status);
    // Breaks out to the common sentence below, which needs no status.
    case Failure::unanswered:
        break;
    }
    return QStringLiteral("The brain did not answer for the agents page.");
}

// Builds a self-contained page. Reason and state appear both in the body's tooltip and in the
// visible text, and are escaped in both places.
QString AgentDock::failurePage(const QString& reason, bool stopped)
{
    const QString state = stopped
        ? QStringLiteral("Stopped trying after %1 attempts; the next agent run tries again.").arg(maxFailures)
        : QStringLiteral("Trying again shortly.");
    const QString title = reason + u' ' + state;
    // Collapsed to its rail the strip shows a mark, and the whole sentence when the pointer rests on it.
    return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Agents unavailable</title><style>"
                          "html,body{margin:0;height:100%;background:transparent;}"
                          "body{display:flex;align-items:center;justify-content:center;color:#e8e8ea;"
                          "font:13px/1.45 system-ui,sans-serif;-webkit-user-select:none;user-select:none;}"
                          ".rail{position:absolute;inset:0;background:rgba(16,16,18,0.92);}"
                          ".box{position:relative;padding:0 18px;text-align:center;}"
                          ".mark{margin:0 auto 10px;width:22px;height:22px;border-radius:11px;background:#de9a34;"
                          "color:#101012;font-weight:700;line-height:22px;}"
                          ".hint{margin-top:8px;font-size:12px;color:#86868b;}"
                          "@media (max-width:120px){.text{display:none;}}"
                          "</style></head><body title=\"")
        + title.toHtmlEscaped()
        + QStringLiteral("\"><div class=\"rail\"></div><div class=\"box\"><div class=\"mark\">!</div>"
                         "<div class=\"text\"><div>Agents unavailable</div><div id=\"reason\">")
        + reason.toHtmlEscaped() + QStringLiteral("</div><div id=\"state\" class=\"hint\">") + state.toHtmlEscaped()
        + QStringLiteral("</div></div></div></body></html>");
}

// Accepts "dock_" followed by at least one lower-case letter, digit or underscore, up to 64
// characters with the prefix. "dock_stop_2" passes; "dock_" and "dock_Stop" do not.
bool AgentDock::isDockAction(const QString& method)
{
    static constexpr qsizetype longest = 64;
    const QLatin1String prefix("dock_");
    if (!method.startsWith(prefix) || method.size() == prefix.size() || method.size() > longest)
        return false;
    return std::all_of(method.begin() + prefix.size(), method.end(),
        [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_'; });
}

// A sliding window over the times of accepted calls. With a limit of 3 in 10 seconds, calls at 0,
// 1 and 2 pass, one at 5 is dropped, and one at 10 passes because the first has aged out. Dropped
// calls are not recorded, so they do not prolong the wait.
bool AgentDock::mayForward()
{
    const Clock::TimePoint now = services.clock.now();
    const Clock::Duration window = Clock::seconds(forwardWindowSeconds);
    while (!forwarded.isEmpty() && now - forwarded.first() >= window)
        forwarded.removeFirst();
    if (forwarded.size() >= forwardLimit) {
        // Warns on the first dropped call, then stays quiet until a page load resets the flag.
        if (!std::exchange(forwardsDropped, true))
            qWarning("AgentDock: the page calls more than %d times in %g s; the calls beyond that are dropped",
                forwardLimit, forwardWindowSeconds);
        return false;
    }
    forwarded.append(now);
    return true;
}

void AgentDock::sendSetExpanded()
{
    eval(dockCall(QStringLiteral("setExpanded"), expandedState ? QStringLiteral("true") : QStringLiteral("false")));
}

// Prefers the display under the pointer, then the main one, then the first listed; gives nothing
// when there are no displays.
std::optional<HUDScreen> AgentDock::activeScreen() const
{
    const QPoint pointer = services.screens.pointerLocation();
    for (const HUDScreen& screen : services.screens.screens()) {
        if (screen.frame.contains(pointer))
            return screen;
    }
    if (std::optional<HUDScreen> main = services.screens.mainScreen())
        return main;
    const QList<HUDScreen> all = services.screens.screens();
    if (!all.isEmpty())
        return all.first();
    return std::nullopt;
}

std::optional<QRectF> AgentDock::currentDockFrame() const
{
    std::optional<HUDScreen> screen;
    if (preferredScreen) {
        // The display it was shown on, as it is now (its geometry may have changed), while it is attached.
        for (const HUDScreen& candidate : services.screens.screens()) {
            // Matched by display identity, since the stored copy may hold outdated geometry. A
            // detached display falls through to `activeScreen`.
            if (candidate.isSameDisplay(*preferredScreen)) {
                screen = candidate;
                break;
            }
        }
    }
    if (!screen)
        screen = activeScreen();
    if (!screen)
        return std::nullopt;
    return dockFrame(screen->visibleFrame, expandedState ? wide : narrow, wanted);
}

// Moves the window to the frame that the current state asks for. Callers change width, height or
// expanded state first, as the target is worked out here.
void AgentDock::reposition(bool animated)
{
    if (!dockPanel)
        return;
    const std::optional<QRectF> frame = currentDockFrame();
    if (!frame)
        return;
    slide->stop();
    if (!animated) {
        dockPanel->setGeometry(frame->toRect());
        return;
    }
    // Starting from where the window is now lets a new move take over from an interrupted slide
    // without a jump.
    slide->setStartValue(dockPanel->geometry());
    slide->setEndValue(frame->toRect());
    slide->setDuration(340);
    slide->setEasingCurve(HUDCurves::settle());
    slide->start();
}

void AgentDock::fadeTo(double alpha, double seconds, std::function<void()> done)
{
    alphaGoal = alpha;
    fade->stop();
    // Drops the previous fade's callback. Without this, a `show` during a hide would fade the
    // window in and then run the callback that hides it.
    disconnect(fade, &QPropertyAnimation::finished, nullptr, nullptr);
    if (done)
        connect(fade, &QPropertyAnimation::finished, dockPanel, std::move(done));
    // Starts from the present opacity, so a reversed fade turns round smoothly.
    fade->setStartValue(dockPanel->windowOpacity());
    fade->setEndValue(alpha);
    fade->setDuration(int(std::lround(seconds * 1000)));
    fade->start();
}

void AgentDock::show()
{
    onMain([](AgentDock& dock) {
        dock.ensure();
        if (!dock.dockPanel)
            return;
        // Shown again after it gave up: the next load asks afresh.
        if (dock.gaveUp) {
            dock.gaveUp = false;
            dock.failures = 0;
        }
        // Fixes the display for this showing, so later moves do not follow the pointer to another
        // one.
        dock.preferredScreen = dock.activeScreen();
        if (const std::optional<QRectF> frame = dock.currentDockFrame())
            dock.dockPanel->setGeometry(frame->toRect());
        // A window that is not visible starts its fade from nothing; one still fading out keeps
        // its opacity and comes back from there.
        if (dock.dockPanel->windowOpacity() == 0 || !dock.dockPanel->isVisible())
            dock.dockPanel->setWindowOpacity(0);
        dock.dockPanel->show();
        dock.dockPanel->raise();
        dock.fadeTo(1, 0.28);
    });
}

void AgentDock::hide()
{
    onMain([](AgentDock& dock) {
        if (!dock.dockPanel)
            return;
        QPointer<QWidget> window = dock.dockPanel;
        // The window is hidden when the fade ends, and a `show` before that cancels the callback.
        dock.fadeTo(0, 0.22, [window] {
            if (window)
                window->hide();
        });
    });
}

void AgentDock::reload()
{
    onMain([](AgentDock& dock) {
        // From here on scripts are queued for the new page instead of going to the old one.
        dock.loaded = false;
        // After a failure the retry that is due asks for the page; after the last one nothing does.
        if (dock.web && !dock.gaveUp && !dock.retry)
            dock.load();
    });
}

void AgentDock::expand()
{
    setExpanded(true);
}

void AgentDock::collapse()
{
    setExpanded(false);
}

void AgentDock::setExpanded(bool expanded)
{
    onMain([expanded](AgentDock& dock) {
        dock.ensure();
        // An unchanged state stops here, so a page that repeats the current state causes no sound,
        // slide or callback.
        if (expanded == dock.expandedState)
            return;
        // Stored before the next steps, because `reposition` and `sendSetExpanded` both read it.
        dock.expandedState = expanded;
        dock.playCue(expanded);
        dock.reposition(true);
        dock.sendSetExpanded();
        if (dock.onToggle && dock.mayForward()) {
            // The posted call holds its own copy, so it needs neither the dock nor the current
            // `onToggle` when it runs.
            const std::function<void(bool)> toggled = dock.onToggle;
            Main::post([toggled, expanded] { toggled(expanded); });
        }
    });
}

void AgentDock::toggle()
{
    // The state is read inside the work, so two quick toggles each flip what the one before left.
    onMain([](AgentDock& dock) { dock.setExpanded(!dock.expandedState); });
}

// Missing, zero and negative widths leave the stored ones alone. The expanded width never ends up
// below the collapsed one: with 60 and 300 stored, a collapsed width of 400 makes both 400.
void AgentDock::storeWidths(std::optional<double> collapsed, std::optional<double> expanded)
{
    if (collapsed && *collapsed > 0)
        narrow = *collapsed;
    if (expanded && *expanded > 0)
        wide = *expanded;
    if (wide < narrow)
        wide = narrow;
}

void AgentDock::setWidths(double collapsed, double expanded)
{
    onMain([collapsed, expanded](AgentDock& dock) {
        dock.storeWidths(collapsed, expanded);
        dock.reposition(true);
    });
}

void AgentDock::setHeight(double height)
{
    onMain([height](AgentDock& dock) {
        // Stored as given; `dockFrame` later limits it to between 1 and the visible height.
        dock.wanted = height;
        dock.reposition(true);
    });
}

// Text that is not a single JSON value is dropped without a message, and the page keeps the list
// it has.
void AgentDock::setAgents(const QString& json)
{
    if (const std::optional<QString> agents = canonicalJson(json))
        evaluate(dockCall(QStringLiteral("setAgents"), *agents));
}

void AgentDock::upsertAgent(const QString& json)
{
    if (const std::optional<QString> agent = canonicalJson(json))
        evaluate(dockCall(QStringLiteral("upsertAgent"), *agent));
}

void AgentDock::removeAgent(const QString& id)
{
    evaluate(dockCall(QStringLiteral("removeAgent"), jsString(id)));
}

void AgentDock::evaluate(const QString& js)
{
    onMain([js](AgentDock& dock) { dock.eval(js); });
}

// Runs the script on a loaded page and queues it while one is still to come. Before `ensure` has
// built the view, the script is dropped.
void AgentDock::eval(const QString& js)
{
    if (!web)
        return;
    if (loaded) {
        if (BrainPage* brainPage = page())
            brainPage->runJavaScript(js);
        return;
    }
    pendingJS.append(js);
}

void AgentDock::playCue(bool open)
{
    const std::optional<QString> name = open ? openSound : closeSound;
    // A missing or empty name means that change is silent.
    if (!name || name->isEmpty())
        return;
    services.sounds.play(*name);
}

void AgentDock::observeScreenChanges()
{
    if (observingScreens)
        return;
    // Marks the work as done before connecting, so a repeated call cannot connect the signals
    // twice.
    observingScreens = true;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr)
        return;
    // A display plugged in later needs its own geometry signals connected, besides the move it may
    // cause.
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        screenParametersChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, &AgentDock::screenParametersChanged);
    connect(app, &QGuiApplication::primaryScreenChanged, this, &AgentDock::screenParametersChanged);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
}

void AgentDock::watchScreen(QScreen* screen)
{
    connect(screen, &QScreen::geometryChanged, this, &AgentDock::screenParametersChanged);
    // The available area also changes when a desktop panel appears or resizes, with the display's
    // geometry unchanged.
    connect(screen, &QScreen::availableGeometryChanged, this, &AgentDock::screenParametersChanged);
}

// Jumps to the new place without a slide. With no display left, the window stays where it is.
void AgentDock::screenParametersChanged()
{
    if (!dockPanel)
        return;
    if (const std::optional<QRectF> frame = currentDockFrame())
        dockPanel->setGeometry(frame->toRect());
}

// Unpacks the JSON string posted by the shim and acts on its method name. Input of the wrong shape
// is ignored without a reply.
void AgentDock::message(const QJsonValue& body)
{
    if (!body.isString())
        return;
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!method.isString())
        return;
    const QString name = method.toString();
    const QJsonValue listed = object.value(QLatin1String("args"));
    const QJsonArray args = listed.isArray() ? listed.toArray() : QJsonArray();

    // The dock's own commands are matched first; just the remaining "dock_" names can reach
    // `onAction`.
    if (name == u"dock_toggle") {
        handleToggle(args);
    } else if (name == u"dock_expand") {
        setExpanded(true);
    } else if (name == u"dock_collapse") {
        setExpanded(false);
    } else if (name == u"dock_select" || name == u"dock_open" || name == u"dock_agent") {
        if (args.isEmpty())
            return;
        std::optional<QString> id;
        // The agent may be named by a bare string or by an object with a string "id"; other forms
        // select nothing.
        if (args[0].isString())
            id = args[0].toString();
        else if (args[0].isObject() && args[0].toObject().value(QLatin1String("id")).isString())
            id = args[0].toObject().value(QLatin1String("id")).toString();
        if (id && onSelect && mayForward()) {
            // Called through a copy, so the callback may replace `onSelect` while it is running.
            const std::function<void(const QString&)> select = onSelect;
            select(*id);
        }
    } else if (name == u"dock_ready") {
        handleReady(args);
    } else if (name == u"dock_resize") {
        handleResize(args);
    } else if (name == u"dock_focus_input") {
        if (dockPanel)
            services.focus.take(dockPanel);
    } else if (name == u"dock_blur_input") {
        // Focus is given back only while the strip has it; otherwise a late blur could disturb a
        // window the user has since moved to.
        if (dockPanel && dockPanel->isActiveWindow())
            services.focus.giveBack();
    } else if (isDockAction(name) && onAction && mayForward()) {
        const std::function<void(const QString&, const QJsonArray&)> action = onAction;
        action(name, args);
    }
}

// Takes either an object with widths and "open", or plain arguments. [64, 320] sets both widths
// and flips the state; [true] opens the dock and leaves the widths alone.
void AgentDock::handleToggle(const QJsonArray& args)
{
    std::optional<bool> target;
    std::optional<double> collapsed;
    std::optional<double> expanded;
    if (!args.isEmpty() && args[0].isObject()) {
        const QJsonObject first = args[0].toObject();
        collapsed = num(first.value(QLatin1String("collapsed")));
        if (!collapsed)
            collapsed = num(first.value(QLatin1String("collapsedWidth")));
        expanded = num(first.value(QLatin1String("expanded")));
        if (!expanded)
            expanded = num(first.value(QLatin1String("expandedWidth")));
        if (first.value(QLatin1String("open")).isBool())
            target = first.value(QLatin1String("open")).toBool();
    } else {
        if (!args.isEmpty() && args[0].isBool())
            target = args[0].toBool();
        if (args.size() >= 2 && num(args[0]) && num(args[1])) {
            collapsed = num(args[0]);
            expanded = num(args[1]);
        }
    }
    // Comes before the state change, whose slide uses the new widths.
    storeWidths(collapsed, expanded);
    setExpanded(target.value_or(!expandedState));
}

// Takes the page's first measurements, as an object or as two numbers for the widths. Without
// arguments the dock keeps its own sizes.
void AgentDock::handleReady(const QJsonArray& args)
{
    if (args.isEmpty())
        return;
    if (args[0].isObject()) {
        const QJsonObject first = args[0].toObject();
        if (const std::optional<double> height = num(first.value(QLatin1String("height"))))
            wanted = *height;
        storeWidths(num(first.value(QLatin1String("collapsed"))), num(first.value(QLatin1String("expanded"))));
        // Done before the open state is handled, because `setExpanded` returns early on an
        // unchanged state and the new size would not be applied.
        reposition(true);
        if (first.value(QLatin1String("open")).isBool())
            setExpanded(first.value(QLatin1String("open")).toBool());
        return;
    }
    if (args.size() >= 2 && num(args[0]) && num(args[1])) {
        storeWidths(num(args[0]), num(args[1]));
        reposition(true);
    }
}

// The second number is the height when there are two, otherwise the first: [300, 500] and [500]
// both give 500. The width is not taken from here.
void AgentDock::handleResize(const QJsonArray& args)
{
    std::optional<double> height;
    if (args.size() >= 2 && num(args[1]))
        height = num(args[1]);
    else if (!args.isEmpty() && num(args[0]))
        height = num(args[0]);
    if (height)
        wanted = *height;
    reposition(true);
}
