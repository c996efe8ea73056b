// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "HUD/PageProbe.h"
#include "HUD/WebEngineTestMain.h"
#include "ZorvikBridge/SessionToken.h"
#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/PageScript.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikHUD/screens/ScriptRelay.h"
#include "ZorvikKit/ManualClock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Upper limit in milliseconds for waits on the web view or the brain; a wait ends early once its
// condition holds. The retry loops split it up, for example 4 tries of 5000 ms in clickUntil().
constexpr int loadWait = 20000;

QJsonObject page(const QString& markup)
{
    return {{"text", markup}, {"content_type", "text/html; charset=utf-8"}};
}

// Builds a route answer with a JSON body; pass a status such as 401 to play a refusal.
QJsonObject json(const QJsonValue& body, int status = 200)
{
    return {{"status", status}, {"json", body}};
}

} // namespace

// The page bridge of a brain screen, in a real web view against the stand-in brain.
class ScreenBridgeTests : public QObject {
    Q_OBJECT

    StandInBrain brain;
    // One entry per message the bridge handed on, each being that message's whole list of effects.
    // It is filled by the handler from makeBridge() and emptied by init().
    QList<ScreenBridge::Effects> received;

    QUrl base() const { return QUrl(brain.baseUrl()); }

    // The token argument has three cases: a value is used as it is, an empty string means no
    // credential, and nullopt makes the bridge ask its token provider.
    std::unique_ptr<ScreenBridge> makeBridge(
        std::optional<QString> token = SessionToken::value(), bool hostClose = false)
    {
        // The handler captures the test object and appends to `received`, so a bridge must not
        // outlive it. The tests keep theirs in a local unique_ptr, which ends with the test
        // function.
        auto bridge = std::make_unique<ScreenBridge>(
            std::move(token), hostClose, [this](const ScreenBridge::Effects& effects) { received.append(effects); });
        // Clicks need a visible view that covers the point they are aimed at, (100, 100), so the
        // view gets a size and is shown before any test uses it.
        bridge->webView()->resize(640, 480);
        bridge->webView()->show();
        return bridge;
    }

    // Loads a screen and waits for its page.
    bool load(ScreenBridge& bridge, const QString& screen)
    {
        // The spy is set up before the load starts so that an early signal is not missed. The
        // result says that loadFinished came in time, not that its `ok` argument was true.
        QSignalSpy finished(bridge.page(), &QWebEnginePage::loadFinished);
        bridge.load(screen, base());
        return finished.wait(loadWait);
    }

    // Clicks the middle of the page's view until `done`: a loaded machine can lose a click that the page's
    // compositor was not ready for, and a user would click again.
    static bool clickUntil(ScreenBridge& bridge, const std::function<bool()>& done)
    {
        for (int tries = 0; tries < 4; ++tries) {
            // A web view takes its mouse input through an inner widget, its focus proxy; a click
            // sent to the view itself would not reach the page.
            QTest::mouseClick(bridge.webView()->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
            // Returns as soon as `done` holds. A further click is sent only after 5000 ms without
            // success, so `done` should watch something that stays true once it has happened.
            if (QTest::qWaitFor(done, loadWait / 4))
                return true;
        }
        return false;
    }

    // Runs a script in the page and returns its value. A run without a value comes back as an
    // empty QVariant, so a failed run looks the same as an undefined result. Many scripts here end
    // in `; 1`, which makes their value a plain number instead of a promise or a DOM node.
    QVariant js(ScreenBridge& bridge, const QString& script)
    {
        return PageProbe::run(bridge.page(), script).value_or(QVariant());
    }

    // Picks out the requests the brain has logged for exactly this path, in logged order. It reads
    // the log anew on each call, so it can be polled in QTRY_COMPARE.
    QList<QJsonObject> requestsFor(const QString& path)
    {
        QList<QJsonObject> found;
        for (const QJsonObject& request : brain.requests()) {
            if (request.value("path").toString() == path)
                found.append(request);
        }
        return found;
    }

private Q_SLOTS:
    // One brain serves the whole test class, so its port and base address stay the same
    // throughout.
    void initTestCase() { QVERIFY(brain.start()); }

    // Qt Test runs this before each test function and each data row. The tests share the brain and
    // `received`, and checks such as "exactly one request" count from this reset.
    void init()
    {
        received.clear();
        brain.setScenario({});
        brain.clearRequests();
    }

    void pageLoadCarriesTheBearerToken()
    {
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        QCOMPARE(bridge->currentScreen(), "settings");
        QCOMPARE(js(*bridge, "document.title").toString(), "settings");
        const QList<QJsonObject> loads = requestsFor("/screen/settings");
        // One load must cause exactly one page request, so the token is there on the first attempt
        // and not added on a retry after a refusal.
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads.first().value("headers")["authorization"].toString(), "Bearer " + SessionToken::value());
        QVERIFY(loads.first().value("authorized").toBool());
    }

    void tokenComesFromTheProviderWhenNoneIsGiven()
    {
        // The provider is static and shared by all bridges. It is put back right after
        // construction and before any check, since a failing QCOMPARE leaves the function at once.
        // This also shows that the bridge takes its token when it is built, not when it first
        // needs it.
        const ScreenBridge::TokenProvider previous = ScreenBridge::tokenProvider();
        ScreenBridge::setTokenProvider([] { return QStringLiteral("from-provider"); });
        auto bridge = makeBridge(std::nullopt);
        ScreenBridge::setTokenProvider(previous);
        QCOMPARE(bridge->token(), "from-provider");
        // pageRequest() is looked at directly; no page is loaded in this test.
        QCOMPARE(bridge->pageRequest("agent", base()).header("Authorization"), "Bearer from-provider");
        QCOMPARE(bridge->pageRequest("agent", base()).url().path(), "/screen/agent");
    }

    void pageMessagesReachTheHandler()
    {
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        // Posts in the shape the page uses, an object with an `effects` list; the handler gets the
        // list itself, without the wrapping object.
        js(*bridge, "window.webkit.messageHandlers.halvo.postMessage({effects: [{kind: 'say', text: 'hi'}]}); 1");
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first(), (ScreenBridge::Effects {QJsonObject {{"kind", "say"}, {"text", "hi"}}}));
    }

    void malformedPageMessagesAreIgnored()
    {
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        // The cases run from values that are no object, through `effects` that is missing or no
        // list, to a list with one bad entry (the 3), which makes the whole message void. The
        // self-referencing object has no JSON form. The 200000-entry message is large but
        // well-formed, so it must arrive, and so must the last one.
        js(*bridge,
            "var h = window.webkit.messageHandlers.halvo;"
            "h.postMessage('effects'); h.postMessage(42); h.postMessage(null); h.postMessage();"
            "h.postMessage({effects: 'say'}); h.postMessage({effects: [{kind: 'say'}, 3]});"
            "h.postMessage({effects: {kind: 'say'}}); h.postMessage({other: []});"
            "var loop = {}; loop.self = loop; h.postMessage({effects: [loop]});"
            "var big = []; for (var i = 0; i < 200000; i++) big.push({kind: 'x', n: i});"
            "h.postMessage({effects: big, pad: 'x'.repeat(4000000)});"
            "h.postMessage({effects: [{kind: 'listen'}]}); 1");
        // Messages arrive in order: once the last, well-formed one is here, every malformed one was handled.
        QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty() && received.last().size() == 1, loadWait);
        // Two messages get through: the large one with all its entries, then the single "listen".
        // A malformed one let through would raise the count.
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.first().size(), 200000);
        QCOMPARE(received.last(), (ScreenBridge::Effects {QJsonObject {{"kind", "listen"}}}));
    }

    void remoteCallsGoToTheBrain()
    {
        // The answer carries both parts of a reply: `result` is meant for the caller in the page,
        // `effects` for the bridge's handler.
        brain.setRoute("POST /rpc",
            json(QJsonObject {{"ok", true}, {"result", QJsonObject {{"saved", true}}},
                {"effects", QJsonArray {QJsonObject {{"kind", "say"}, {"text", "Saved."}}}}}));
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        // Any name on `api` acts as a remote method: the property name becomes `method` and the
        // arguments become the `args` list. The promise result is parked on `window` because js()
        // cannot wait for a promise.
        js(*bridge, "window.pywebview.api.save_settings({a: 1}, 'x').then(function (r) { window.rpcResult = r; }); 1");
        QTRY_COMPARE_WITH_TIMEOUT(
            js(*bridge, "JSON.stringify(window.rpcResult)").toString(), "{\"saved\":true}", loadWait);
        // The effects of the reply take a separate way to the handler, so they are polled for on
        // their own after the result is there.
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().first().value("text").toString(), "Saved.");

        const QList<QJsonObject> calls = requestsFor("/rpc");
        QCOMPARE(calls.size(), 1);
        const QJsonObject call = calls.first();
        QCOMPARE(call.value("method").toString(), "POST");
        QCOMPARE(call.value("headers")["authorization"].toString(), "Bearer " + SessionToken::value());
        QCOMPARE(call.value("headers")["content-type"].toString(), "application/json");
        // The body is compared as parsed JSON, so key order and spacing do not matter, while the
        // order of the arguments does.
        QCOMPARE(QJsonDocument::fromJson(call.value("body").toString().toUtf8()).object(),
            (QJsonObject {{"method", "save_settings"}, {"args", QJsonArray {QJsonObject {{"a", 1}}, "x"}}}));
    }

    void failedRemoteCallsWarnAndResolve_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("result");

        // A reply with `ok` false still resolves with its `result`: the page gets 5, and the error
        // text goes to the console.
        QTest::newRow("not ok") << json(
            QJsonObject {{"ok", false}, {"error", "nope"}, {"result", 5}, {"effects", QJsonArray {}}})
                                << "[halvo] save: nope"
                                << "5";
        // The reply is no JSON, so the call resolves with null. The warning is given as a prefix
        // because the reason after it is the parser's own wording.
        QTest::newRow("not json") << QJsonObject {{"text", "<html>"}} << "[halvo] rpc save failed: "
                                  << "null";
        // A refused call resolves with undefined. The empty warning means that the console is not
        // checked for this row.
        QTest::newRow("refused") << json(QJsonObject {{"detail", "bad token"}}, 401) << ""
                                 << "undefined";
    }

    void failedRemoteCallsWarnAndResolve()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, warning);
        QFETCH(QString, result);

        brain.setRoute("POST /rpc", answer);
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        // The spy starts after the page has loaded, so console output from the load itself does
        // not count as the first message.
        QSignalSpy console(bridge->page(), &BrainPage::consoleMessage);
        // String() makes the outcome visible to the poll: a resolved undefined becomes the text
        // "undefined", whereas a call still under way leaves the variable unset, which reads as an
        // empty string.
        js(*bridge, "window.pywebview.api.save().then(function (r) { window.rpcResult = String(r); }); 1");
        QTRY_COMPARE_WITH_TIMEOUT(js(*bridge, "window.rpcResult").toString(), result, loadWait);
        if (!warning.isEmpty()) {
            QTRY_VERIFY(!console.isEmpty());
            QVERIFY2(
                console.first().first().toString().startsWith(warning), qPrintable(console.first().first().toString()));
        }
        QVERIFY(received.isEmpty()); // an empty effects list posts nothing
    }

    // JavaScript treats an object with a callable `then` as a promise. As `api` turns names into
    // remote methods, a `then` there would make resolving or awaiting it call the brain and hang
    // on the answer.
    void theApiIsNeverTakenForAPromise()
    {
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        QCOMPARE(js(*bridge, "typeof window.pywebview.api.then").toString(), "undefined");
        QCOMPARE(js(*bridge, "typeof window.pywebview.api.anything").toString(), "function");
        QCOMPARE(js(*bridge, "window.pywebview.token").toString(), "native");
        js(*bridge, "Promise.resolve(window.pywebview.api).then(function () { window.awaited = true; }); 1");
        // The callback runs only if the promise resolved with `api` itself; the empty /rpc log
        // then shows that no remote call named "then" was sent.
        QTRY_VERIFY(js(*bridge, "window.awaited === true").toBool());
        QVERIFY(requestsFor("/rpc").isEmpty());
    }

    void hostCloseMark_data()
    {
        QTest::addColumn<bool>("hostDrawsClose");
        QTest::newRow("host draws its close") << true;
        QTest::newRow("window") << false;
    }

    void hostCloseMark()
    {
        QFETCH(bool, hostDrawsClose);

        auto bridge = makeBridge(SessionToken::value(), hostDrawsClose);
        QVERIFY(load(*bridge, "settings"));
        // Without the mark both reads must come back empty, the script variable as well as the
        // attribute, so a page can tell the two hosts apart by its mere presence.
        const QVariant expected = hostDrawsClose ? QVariant("1") : QVariant();
        // Already there when the page's first script ran, and still there once it has loaded.
        QCOMPARE(js(*bridge, "window.hostCloseAtFirstScript"), expected);
        QCOMPARE(js(*bridge, "document.documentElement.getAttribute('data-zorvik-host-close')"), expected);
        QVERIFY(js(*bridge, "window.readyFired").toBool());
    }

    void refusedPagesAreReplaced_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("sentence");

        // 401 and 403 lead to the same sentence. Its subject depends on the screen: "connections"
        // has its own name, "onboarding" is called Setup, and an id without a name, such as "lab",
        // becomes "This screen".
        QTest::newRow("403 connections")
            << "connections" << json(QJsonObject {}, 403)
            << "Connections couldn't authenticate with Zorvik's brain — restart Zorvik to reconnect.";
        QTest::newRow("401 unknown screen")
            << "lab" << json(QJsonObject {}, 401)
            << "This screen couldn't authenticate with Zorvik's brain — restart Zorvik to reconnect.";
        QTest::newRow("401 onboarding")
            << "onboarding" << json(QJsonObject {}, 401)
            << "Setup couldn't authenticate with Zorvik's brain — restart Zorvik to reconnect.";
    }

    void refusedPagesAreReplaced()
    {
        QFETCH(QString, screen);
        QFETCH(QJsonObject, answer);
        QFETCH(QString, sentence);

        brain.setRoute("GET /screen/" + screen, answer);
        auto bridge = makeBridge();
        // Calls the bridge directly instead of load(): loadFinished does not say which page has
        // finished, the refused one or its replacement, so the test polls for the text.
        bridge->load(screen, base());
        QTRY_COMPARE_WITH_TIMEOUT(PageProbe::bodyText(bridge->page()), sentence + "\nPress esc to close.", loadWait);
        // The refusal page is no brain page: no page script, and nothing it might post is taken.
        QCOMPARE(js(*bridge, "typeof window.pywebview").toString(), "undefined");
        auto* relay = bridge->page()->findChild<ScriptRelay*>();
        QVERIFY(relay);
        const QJsonValue body = QJsonObject {{"effects", QJsonArray {QJsonObject {{"kind", "listen"}}}}};
        // Calls the relay's slot by name, past the page's script. Relay and test share a thread,
        // so the call runs at once and `received` can be checked on the next line without waiting.
        // teardownCutsThePageOff() posts the same body to a brain page, where it is accepted.
        QMetaObject::invokeMethod(relay, "postMessage", Q_ARG(QJsonValue, body));
        QVERIFY(received.isEmpty());
    }

    // A brain that takes the connection and never answers: after 60 s on the bridge's clock the load stops and
    // the screen says so.
    void anUnansweredPageIsAbandoned()
    {
        // The brain is given the path of a file that does not exist yet. It is created at the very
        // end, after the bridge has given up, so no answer can arrive while the time limit is
        // being tested.
        QTemporaryDir held;
        const QString release = held.filePath("release");
        brain.setRoute("GET /screen/settings", QJsonObject {{"hold", release}});
        // The manual clock moves only when told to, so the 60 s pass without real waiting. It is
        // declared before the bridge, which uses it, and so outlives it.
        ManualClock clock;
        // Built here and not by makeBridge(), which has no way to pass a clock; there is no
        // effects handler because no message is expected.
        ScreenBridge bridge(SessionToken::value(), false, {}, nullptr, clock);
        bridge.webView()->resize(640, 480);
        bridge.webView()->show();
        bridge.load("settings", base());
        // The clock may move only once the request has reached the brain; by then the load is
        // under way and its time limit is being counted.
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor("/screen/settings").size(), 1, loadWait);
        clock.advance(60s);
        QTRY_COMPARE_WITH_TIMEOUT(PageProbe::bodyText(bridge.page()),
            "Settings didn't load: Zorvik's brain did not answer in time.\nPress esc to close.", loadWait);
        QFile(release).open(QIODevice::WriteOnly);
    }

    void aRefusedSubFrameIsLeftAlone()
    {
        // The page itself is accepted and only the address in its iframe is refused. Replacing the
        // whole page on any 401 would lose the content that did load.
        brain.setRoute(
            "GET /screen/framed", page("<html><body><p>framed</p><iframe src=\"/denied\"></iframe></body></html>"));
        brain.setRoute("GET /denied", json(QJsonObject {{"detail", "no"}}, 401));
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "framed"));
        // Waits until the frame's request has been logged, so the text is not compared before the
        // refusal is even asked for.
        QTRY_COMPARE(requestsFor("/denied").size(), 1);
        QCOMPARE(PageProbe::bodyText(bridge->page()).trimmed(), "framed");
    }

    void navigationsLeaveOnlyForTheBrainOrTheBrowser_data()
    {
        // `seenByTheBorder` says whether the page is expected to report the navigation with
        // navigationRefused; `opened` says whether the address is handed to the browser. An
        // address can be refused inside the view and still be opened outside, as the https row
        // shows.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("seenByTheBorder");
        QTest::addColumn<bool>("opened");

        QTest::newRow("https link") << "https://example.com/docs" << true << true;
        QTest::newRow("plain http elsewhere") << "http://example.com/evil" << true << false;
        // The brain's port is not enough: under another host name the address is foreign and is
        // refused. PORT is filled in by the test, as the port is not known before the brain runs.
        QTest::newRow("the brain's port as localhost") << "http://localhost:PORT/evil" << true << false;
        QTest::newRow("another loopback port") << "http://127.0.0.1:1/evil" << true << false;
        // From here on the rows expect no refusal signal, so the test has nothing to wait for
        // after the click.
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("ftp") << "ftp://example.com/evil" << false << false;
        QTest::newRow("mailto") << "mailto:someone@example.com" << false << false;
        QTest::newRow("data") << "data:text/html,evil" << false << false;
        QTest::newRow("custom scheme") << "zorvik://evil" << false << false;
    }

    void navigationsLeaveOnlyForTheBrainOrTheBrowser()
    {
        QFETCH(QString, address);
        QFETCH(bool, seenByTheBorder);
        QFETCH(bool, opened);
        // Changes just the one row that contains PORT; the other addresses have no such text and
        // stay as they are.
        address.replace("PORT", QString::number(brain.port()));

        auto bridge = makeBridge();
        QList<QUrl> browser;
        // Collects the addresses instead of starting a real browser, and must be in place before
        // the first click.
        bridge->page()->setExternalOpener([&browser](const QUrl& url) { browser.append(url); });
        QVERIFY(load(*bridge, "settings"));
        QSignalSpy refused(bridge->page(), &BrainPage::navigationRefused);

        // The user clicks a link to the address (a page's script alone may not send anyone to the browser).
        QVERIFY(QTest::qWaitForWindowExposed(bridge->webView()));
        // The link is fixed and stretched over the whole view, so the click at (100, 100) hits it
        // wherever the page's own content lies. PageScript::string() turns the address into a
        // script literal.
        js(*bridge,
            QString("var a = document.createElement('a'); a.href = %1;"
                    "a.style.cssText = 'position: fixed; inset: 0; display: block'; document.body.appendChild(a); 1")
                .arg(PageScript::string(address)));
        if (seenByTheBorder) {
            // clickUntil() stops clicking at the first refusal, so a count of exactly one also
            // shows that one click is not reported twice.
            QVERIFY(clickUntil(*bridge, [&] { return !refused.isEmpty(); }));
            QCOMPARE(refused.size(), 1);
        } else {
            // One click without a wait, as no signal will tell when it has been dealt with; the
            // brain link that follows marks the end instead.
            QTest::mouseClick(bridge->webView()->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
        }
        // A brain link afterwards: once it has loaded, whatever the first click started is over. A refused navigation
        // that is still settling can cancel the link's load, so the link is followed again until it lands.
        QSignalSpy finished(bridge->page(), &QWebEnginePage::loadFinished);
        // Both halves are needed: the address alone could belong to a load that is still running
        // or has failed, and a finished load alone could be that of another page.
        const auto landed = [&] {
            return bridge->page()->url().path() == u"/screen/after"
                && std::any_of(
                    finished.cbegin(), finished.cend(), [](const QList<QVariant>& ok) { return ok[0].toBool(); });
        };
        bool arrived = false;
        // Up to 5 tries of 4000 ms each. The link is added anew each time, so a try does not
        // depend on the state the last one left behind.
        for (int tries = 0; tries < 5 && !arrived; ++tries) {
            js(*bridge,
                "var b = document.createElement('a'); b.href = '/screen/after';"
                "document.body.appendChild(b); b.click(); 1");
            arrived = QTest::qWaitFor(landed, loadWait / 5);
        }
        QVERIFY(arrived);
        // Compares the full list, so an address opened twice fails just as one wrongly opened
        // does.
        QCOMPARE(browser, opened ? QList<QUrl> {QUrl(address)} : QList<QUrl> {});
        // Matters most for the localhost row, where the brain itself would have logged the request
        // had the navigation gone through.
        QVERIFY(requestsFor("/evil").isEmpty());
    }

    void newWindowsToTheWebOpenInTheBrowser()
    {
        auto bridge = makeBridge();
        QList<QUrl> browser;
        bridge->page()->setExternalOpener([&browser](const QUrl& url) { browser.append(url); });
        QVERIFY(load(*bridge, "settings"));
        QVERIFY(QTest::qWaitForWindowExposed(bridge->webView()));
        // `target='_blank'` asks for a new window, a different path through the page than a plain
        // link; again the link covers the whole view to catch the click.
        js(*bridge,
            "var a = document.createElement('a'); a.href = 'https://example.com/new'; a.target = '_blank';"
            "a.style.cssText = 'position: fixed; inset: 0; display: block';"
            "document.body.appendChild(a); 1");
        // A user's click: pages may not open windows on their own.
        QVERIFY(clickUntil(*bridge, [&] { return !browser.isEmpty(); }));
        QCOMPARE(browser, QList<QUrl> {QUrl("https://example.com/new")});
        // The screen stays where it was: the address goes to the browser and does not replace the
        // page.
        QCOMPARE(bridge->page()->url().path(), "/screen/settings");
    }

    // Each text would set `window.pwned` if it broke out of the string literal it is placed in, by
    // a quote, a line break, a closing tag, a backslash or a template expression.
    void hostileScriptArgumentsStayText_data()
    {
        QTest::addColumn<QString>("text");

        QTest::newRow("closing the call") << "'); window.pwned = 1; ('";
        QTest::newRow("closing a double-quoted string") << "\"); window.pwned = 1; //";
        QTest::newRow("line break and comment") << "x\n*/ window.pwned = 1; /*";
        // U+2028 ended a line inside a script string before ECMAScript 2019, so a raw one could
        // cut the literal short although JSON allows it.
        QTest::newRow("line separator") << QString("a") + QChar(0x2028) + "window.pwned = 1";
        QTest::newRow("script tag") << "</script><script>window.pwned = 1</script>";
        QTest::newRow("backslash escape") << "\\\"); window.pwned = 1; (\"";
        QTest::newRow("template") << "${window.pwned = 1}`";
    }

    void hostileScriptArgumentsStayText()
    {
        QFETCH(QString, text);

        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        js(*bridge, "window.halvo = {echo: function (a, b) { window.got = [a, b]; }}; 1");
        const std::optional<QString> script
            = PageScript::call("window.halvo", "echo", PageScript::arguments({text, 2}));
        // call() may return no script, so this check has to come before the value is used.
        QVERIFY(script);
        bridge->evaluate(*script);
        // evaluate() hands back no result here, so the test polls for the trace the script leaves.
        // Then the text must match character for character and the number must still be a number.
        QTRY_VERIFY(js(*bridge, "Array.isArray(window.got)").toBool());
        QCOMPARE(js(*bridge, "window.got[0]").toString(), text);
        QCOMPARE(js(*bridge, "window.got[1]").toInt(), 2);
        QCOMPARE(js(*bridge, "typeof window.pwned").toString(), "undefined");
    }

    // Scripts for a page still on its way (a screen opened and at once told what to show) wait for it and
    // then run in order; once it is there, a script runs at once.
    void scriptsWaitForThePageToArrive()
    {
        const QString markup = "<html><body><script>window.agent = {calls: [], note: function (x) {"
                               " window.agent.calls.push(x); }};</script></body></html>";
        QJsonObject slow = page(markup);
        // The delay holds the page back so that both evaluate() calls below are made before it has
        // arrived.
        slow["delay"] = 0.5;
        brain.setScenario({{"routes", QJsonObject {{"GET /screen/agent", slow}}}});
        auto bridge = makeBridge();
        QSignalSpy finished(bridge->page(), &QWebEnginePage::loadFinished);
        bridge->load("agent", base());
        // The guard makes a script that runs too early do nothing instead of failing. Its note
        // would then be missing from the list, which is how the test would notice.
        bridge->evaluate("window.agent && window.agent.note('plan')");
        bridge->evaluate("window.agent && window.agent.note('step')");
        QVERIFY(finished.wait(loadWait));
        // "plan,step" proves both that neither script was lost and that they kept the order in
        // which they were handed over.
        QTRY_COMPARE(js(*bridge, "window.agent.calls.join(',')").toString(), "plan,step");
        bridge->evaluate("window.agent.note('done')");
        QTRY_COMPARE(js(*bridge, "window.agent.calls.join(',')").toString(), "plan,step,done");
    }

    void theCredentialGoesOnlyToTheBrain()
    {
        brain.setAuth("any");
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        const QString port = QString::number(brain.port());
        // Both requests end at the same server and port, but "localhost" is another host than the
        // one in the page's address, so it is another origin. `no-cors` lets the page send that
        // request without asking for permission first.
        js(*bridge, "fetch('/own'); fetch('http://localhost:" + port + "/leak', {mode: 'no-cors'}); 1");
        // Both requests must have been logged before their headers are read, since first() on an
        // empty list is invalid.
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor("/own").size(), 1, loadWait);
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor("/leak").size(), 1, loadWait);
        QCOMPARE(requestsFor("/own").first().value("headers")["authorization"].toString(),
            "Bearer " + SessionToken::value());
        QVERIFY(!requestsFor("/leak").first().value("headers").toObject().contains("authorization"));
    }

    void anEmptyTokenSendsNoCredential()
    {
        brain.setAuth("any");
        // An empty string is still a given value, unlike nullopt, so the provider is not asked and
        // the bridge stays without a credential.
        auto bridge = makeBridge(QString());
        QVERIFY(load(*bridge, "settings"));
        QVERIFY(!requestsFor("/screen/settings").first().value("headers").toObject().contains("authorization"));
        js(*bridge, "window.pywebview.api.ping(); 1");
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor("/rpc").size(), 1, loadWait);
        // The page's calls carry the header all the same, empty.
        const QJsonObject headers = requestsFor("/rpc").first().value("headers").toObject();
        QVERIFY(headers.contains("authorization"));
        QCOMPARE(headers.value("authorization").toString(), QString());
    }

    void markupFromTheBrainIsABrainPage()
    {
        auto bridge = makeBridge();
        QSignalSpy finished(bridge->page(), &QWebEnginePage::loadFinished);
        // Hands the markup over directly, with no request for a screen; the base address is what
        // ties the page to the brain. The checks below show that it gets the remote API and that
        // its messages are accepted, like those of a loaded screen.
        bridge->reload("<html><body><p>fresh</p></body></html>", base());
        QVERIFY(finished.wait(loadWait));
        QCOMPARE(PageProbe::bodyText(bridge->page()).trimmed(), "fresh");
        QCOMPARE(js(*bridge, "typeof window.pywebview.api.save").toString(), "function");
        js(*bridge, "window.webkit.messageHandlers.halvo.postMessage({effects: [{kind: 'listen'}]}); 1");
        QTRY_COMPARE(received.size(), 1);
    }

    void teardownCutsThePageOff()
    {
        auto bridge = makeBridge();
        QVERIFY(load(*bridge, "settings"));
        // The relay is looked up before teardown() and used again after it, so the second post
        // goes through the very object that worked a moment earlier.
        auto* relay = bridge->page()->findChild<ScriptRelay*>();
        QVERIFY(relay);
        const QJsonValue body = QJsonObject {{"effects", QJsonArray {QJsonObject {{"kind", "listen"}}}}};
        QMetaObject::invokeMethod(relay, "postMessage", Q_ARG(QJsonValue, body));
        // The control for the last check: this post counts, so an unchanged count after teardown()
        // is due to the teardown and not to a bad message.
        QCOMPARE(received.size(), 1);
        bridge->teardown();
        QMetaObject::invokeMethod(relay, "postMessage", Q_ARG(QJsonValue, body));
        QCOMPARE(received.size(), 1);
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(ScreenBridgeTests)
#include "ScreenBridgeTests.moc"
