// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/ScreenLoadVerdict.h"
#include "ZorvikKit/Clock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineHttpRequest>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <optional>

class PageLoadWatch;
class QWebEngineLoadingInfo;

// The web-view side of one brain screen. Its page script gives the brain's page `window.pywebview.api`, whose
// every call becomes a request to the brain's /rpc carrying the session credential; the effects those calls
// return come back through the page's "halvo" message handler to `onEffects`. A page the brain refuses
// (401, 403) is replaced by a local page that says so. Main thread only.
//
// The class also keeps the process-wide source of the bearer token and the "Authorization" stamp that every
// request of the HUD, the dock, the cards and the screens to the brain carries.
class ScreenBridge : public QObject {
    Q_OBJECT

public:
    using Effects = QList<QJsonObject>;
    using OnEffects = std::function<void(const Effects& effects)>;
    using TokenProvider = std::function<QString()>;

    // `token` absent: the token provider's current token. `hostDrawsClose`: the hosting panel draws its own
    // close control, which the page learns from its root element's "data-zorvik-host-close" attribute.
    // `clock` times the page's loads.
    ScreenBridge(std::optional<QString> token, bool hostDrawsClose, OnEffects onEffects, QObject* parent = nullptr,
        Clock& clock = Clock::system());
    ~ScreenBridge() override;

    // Owned by the bridge until a host puts it into its own view tree; deleted with the bridge either way.
    QWebEngineView* webView() const { return view; }
    BrainPage* page() const { return brainPage; }
    const QString& token() const { return bearer; }
    const QString& shimSource() const { return shim; }

    const std::optional<QString>& currentScreen() const { return screen; }
    void setCurrentScreen(std::optional<QString> name) { screen = std::move(name); }

    // GET <base>/screen/<name>, stamped with this bridge's own token.
    QWebEngineHttpRequest pageRequest(const QString& screen, const QUrl& base) const;
    // Records the screen (for the refusal sentence) and loads its page.
    void load(const QString& screen, const QUrl& base);
    // Runs a script in the page; its result is not read. While the page asked for by `load` is still on its
    // way the script waits for it (a screen is often opened and told what to show at once), and scripts run in
    // the order they came; a page that never arrives or is refused runs none of them.
    void evaluate(const QString& script);
    // Shows markup the brain sent, its relative addresses resolved against `base`.
    void reload(const QString& html, const QUrl& base);
    // Stops loading and cuts the page off: no effect reaches `onEffects` afterwards.
    void teardown();
    // Shows the refusal page with that sentence.
    void showFailure(const QString& message);

    // The bearer token for every request to the brain, read afresh each time. Until the coordinator installs
    // the session token it falls back to HALVO_BRIDGE_TOKEN (empty when unset).
    static TokenProvider tokenProvider();
    static void setTokenProvider(TokenProvider provider);
    static QString currentToken();
    // "Bearer <token>", or empty for an empty token (then no header is sent at all).
    static QByteArray authorization(const QString& token);
    static QByteArray authorization() { return authorization(currentToken()); }
    static void stamp(QWebEngineHttpRequest& request, const QString& token);
    static void authorize(QWebEngineHttpRequest& request) { stamp(request, currentToken()); }

    static ScreenLoadVerdict verdict(int status, const std::optional<QString>& screen);
    static QString refusalMessage(const std::optional<QString>& screen);
    // The sentence shown when the brain never answered for the screen's page.
    static QString unansweredMessage(const std::optional<QString>& screen);
    static QString refusalPage(const QString& message);
    // The page script with the credential and the host-close flag written in.
    static QString makeShim(const QString& token, bool hostDrawsClose);
    // <base>/screen/<name>, the name as one path segment.
    static QUrl screenUrl(const QUrl& base, const QString& screen);

private:
    void pageMessage(const QJsonValue& body);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void pageArrived(bool runHeld);

    QPointer<QWebEngineView> view;
    QPointer<BrainPage> brainPage;
    PageLoadWatch* loadWatch = nullptr; // owned by the page
    OnEffects onEffects;
    QString bearer;
    QString shim;
    std::optional<QString> screen;
    // Scripts waiting for the page under way, oldest first.
    QStringList heldScripts;
    bool tornDown = false;
};
