// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikKit/Clock.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <functional>
#include <optional>

class BrainRequestInterceptor;
class QWebChannel;
class ScriptRelay;

// A web page that shows the brain's pages and nothing else. It navigates only within the brain's origin
// (http://127.0.0.1:<port>): a followed https link opens in the user's browser, every other address and
// scheme is refused. Its scripts run only in documents of that origin, page messages are taken only from
// them, and the bearer credential goes only to that origin. Pages post messages as
// `window.webkit.messageHandlers.<name>.postMessage(body)`; they reach the handler added under that name.
// Every such page is made in BrainProfile, which goes when the last of them does.
class BrainPage : public QWebEnginePage {
    Q_OBJECT

public:
    using MessageHandler = std::function<void(const QJsonValue& body)>;
    using Opener = std::function<void(const QUrl& url)>;

    explicit BrainPage(QObject* parent = nullptr);
    ~BrainPage() override;

    // The brain's address; only http://127.0.0.1 with a port counts, anything else leaves the page with no
    // origin it may show.
    void setBrainBase(const QUrl& base);
    const std::optional<QUrl>& brainOrigin() const { return origin; }
    // Whether the document on show belongs to the brain.
    bool atBrainOrigin() const;

    // The whole "Authorization" value for requests to the brain ("Bearer …"); empty: none.
    void setAuthorization(const QByteArray& value);

    // A script run in the main frame of every document of the brain's origin.
    void addBrainScript(const QString& name, const QString& source, QWebEngineScript::InjectionPoint point);
    void addMessageHandler(const QString& name, MessageHandler handler);
    // No page message reaches any handler afterwards.
    void detachMessageHandlers();

    // Loads a request into the main frame when it is addressed to the brain's origin and the listener there is
    // known to be our brain (HUDBrainTrust); false otherwise.
    bool loadFromBrain(const QWebEngineHttpRequest& request);
    // Shows markup of our own; relative addresses resolve against `base` (none: the markup stands alone).
    void showMarkup(const QString& html, const QUrl& base = {});

    // Where https links go; the desktop's default handler unless replaced.
    void setExternalOpener(Opener handler) { opener = std::move(handler); }
    // Hands an outside address to the opener, only on a click or key press the user just made in this page's
    // view, and once per such gesture: a page's script alone never opens the browser. False when refused.
    bool openOutside(const QUrl& url);

Q_SIGNALS:
    void consoleMessage(const QString& message);
    // A navigation the border stopped (those that left for the browser included).
    void navigationRefused(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString& message, int line, const QString& source) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Script {
        QString name;
        QString source;
        QWebEngineScript::InjectionPoint point;
    };

    void installScripts();

    std::optional<QUrl> origin;
    QByteArray authorization;
    QList<Script> brainScripts;
    QList<ScriptRelay*> relays;
    QWebChannel* channel;
    BrainRequestInterceptor* interceptor;
    Opener opener;
    std::optional<Clock::TimePoint> gesture; // the user's latest click or key press in the view, not yet used
    int markupPending = 0; // showMarkup loads not yet seen by the navigation check
};
