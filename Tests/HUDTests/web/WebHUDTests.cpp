// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "HUD/FakePanelFocus.h"
#include "HUD/FakePointerWatch.h"
#include "HUD/FakeScreens.h"
#include "HUD/PageProbe.h"
#include "HUD/WebEngineTestMain.h"
#include "ZorvikBridge/SessionToken.h"
#include "ZorvikHUD/HUDBrainClient.h"
#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikHUD/web/WebHUD.h"
#include "ZorvikKit/ManualClock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebEngineView>

#include <memory>

using namespace std::chrono_literals;

namespace {

// In milliseconds. It is an upper bound only: the waits that use it return as soon as their
// condition holds.
constexpr int loadWait = 20000;

} // namespace

// The web HUD against the stand-in brain's HUD page, on the headless desktop.
class WebHUDTests : public QObject {
    Q_OBJECT

    StandInBrain brain;
    // Time as the HUD sees it moves only through advance(), so the 0.6 s retry and the 60 s limit
    // are tested without waiting that long.
    ManualClock clock;
    HUDBrainClient link;
    FakeScreens screens;
    FakePointerWatch pointer;
    FakePanelFocus focus;
    // Declared after the brain and the fakes it is given, so it is destroyed before them even if
    // cleanup() has not run.
    std::unique_ptr<WebHUD> hud;
    // This and the three lists below are filled by the callbacks set in init() and emptied there
    // before each test.
    int talks = 0;
    QStringList submitted;
    QStringList opened;
    // Addresses the HUD wanted opened outside itself. They are recorded here, so no real browser
    // starts.
    QList<QUrl> browser;

    // The page's record of the calls it got, each as compact JSON.
    QStringList calls()
    {
        // A page without window.calls, or one that gives no answer, yields an empty list, so the
        // tests can poll this while a page is still loading.
        const QVariant value = PageProbe::run(hud->page(), "JSON.stringify(window.calls || [])").value_or(QVariant());
        QStringList list;
        // Each call is an array with the function name first and its arguments after it. Compact
        // JSON has no optional spaces, so the tests can compare whole strings.
        for (const QJsonValue& call : QJsonDocument::fromJson(value.toString().toUtf8()).array())
            list.append(QString::fromUtf8(QJsonDocument(call.toArray()).toJson(QJsonDocument::Compact)));
        return list;
    }

    bool showAndLoad()
    {
        // Loading starts with show(). The wait runs the event loop and gives false if the page is
        // not loaded within loadWait.
        hud->show();
        return QTest::qWaitFor([this] { return hud->isLoaded(); }, loadWait);
    }

    // The page's body text; a page that does not answer within a second reads as "(no answer)".
    QString answeredBody()
    {
        // The limit of one second lets a caller poll again instead of hanging on a page that is
        // being replaced.
        const std::optional<QVariant> body
            = PageProbe::run(hud->page(), "document.body ? document.body.innerText : ''", 1000);
        return body ? body->toString() : QStringLiteral("(no answer)");
    }

    // The trailing 1 makes the script end in a plain number whatever its last call returns. The
    // result is dropped.
    void post(const QString& script) { PageProbe::run(hud->page(), script + "; 1"); }

    int pageRequests() const
    {
        // Only requests for the page count. The HUD also asks for /layout, which would otherwise
        // blur the retry counts.
        int count = 0;
        for (const QJsonObject& request : brain.requests())
            count += request.value("path").toString() == "/hud" ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One brain serves all the tests. init() clears its scenario and its request record, so no
        // test sees another's routes.
        QVERIFY(brain.start());
        // The same token is expected in the Authorization header by the tests that look at the
        // requests.
        ScreenBridge::setTokenProvider([] { return SessionToken::value(); });
    }

    void init()
    {
        // One display with the pointer at the lower left, away from the panel at the top centre,
        // so each test starts without hover and with clicks passing through.
        screens.displays = {FakeScreens::plain(QRect(0, 0, 1280, 800))};
        screens.mainIndex = 0;
        screens.pointer = QPoint(100, 600);
        talks = 0;
        focus.givenBack = 0;
        submitted.clear();
        opened.clear();
        browser.clear();
        brain.setScenario({});
        brain.clearRequests();
        // A fresh HUD for each test: queued calls, hover and load state do not carry over.
        hud = std::make_unique<WebHUD>(WebHUD::Services {clock, link, screens, pointer, focus});
        // The port is set before any test calls show(). Tests about an unreachable brain configure
        // another port first.
        hud->configure(brain.port());
        hud->setOnTalk([this] { ++talks; });
        hud->setOnSubmit([this](const QString& text) { submitted.append(text); });
        hud->setOnOpen([this](const QString& control) { opened.append(control); });
        hud->setExternalOpener([this](const QUrl& url) { browser.append(url); });
    }

    // Destroys the HUD, and its page with it, while the brain and the fakes still exist.
    void cleanup() { hud.reset(); }

    void callsWaitForThePageInOrder()
    {
        hud->set(HUD::State::thinking); // before the first show: lost
        hud->show();
        hud->set(HUD::State::listening);
        // The quotes and the line break check the escaping: the text has to arrive as one script
        // string, unchanged.
        hud->caption("it's \"here\"\nnow");
        hud->level(2);
        // Replaces the 2 that is still waiting, and reaches the page as 0 because a level below
        // zero is raised to zero.
        hud->level(-1);
        hud->askConnect("Gmail", "http://example.com/approve"); // not https: nothing is sent
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        // setLayout is the last call expected, so once it is there the whole list can be compared.
        // It and setNative come from the HUD itself, not from this test.
        QTRY_VERIFY(calls().contains("[\"setLayout\",200,32,440,501]"));
        // Only the latest level waited for the page.
        QCOMPARE(calls(),
            (QStringList {"[\"setState\",\"listening\"]", "[\"setTranscript\",\"it's \\\"here\\\"\\nnow\"]",
                "[\"setLevel\",0]", "[\"setNative\",true]", "[\"setLayout\",200,32,440,501]"}));
        // The page is the first thing asked for, and that request already carries the token.
        const QJsonObject load = brain.requests().first();
        QCOMPARE(load.value("path").toString(), "/hud");
        QCOMPARE(load.value("headers")["authorization"].toString(), "Bearer " + SessionToken::value());
    }

    void callsAfterLoadRunAtOnce()
    {
        QVERIFY(showAndLoad());
        hud->agentPlan("Book it", {{"s1", "Find"}});
        hud->agentStepResult("s1", false);
        hud->agentDone(true, "Booked");
        hud->askConnect("Gmail", "https://example.com/approve");
        hud->setDocked(true);
        // Has no script of its own name: it reaches the page as setState with "idle".
        hud->rest();
        // From another thread, in order.
        QThread* worker = QThread::create([this] {
            hud->caption("first");
            hud->caption("second");
        });
        // wait() blocks this thread, so caption() has to return without waiting for it, or both
        // would hang. The captions are delivered once the event loop runs again below.
        worker->start();
        worker->wait();
        delete worker;
        QTRY_VERIFY(calls().contains("[\"setTranscript\",\"second\"]"));
        // Taken after the last caption has arrived. As calls keep their order, everything sent
        // earlier is in this one snapshot.
        const QStringList seen = calls();
        QVERIFY(seen.contains("[\"agentPlan\",\"Book it\",[{\"id\":\"s1\",\"title\":\"Find\"}]]"));
        QVERIFY(seen.contains("[\"agentStepResult\",\"s1\",false]"));
        QVERIFY(seen.contains("[\"agentDone\",true,\"Booked\"]"));
        QVERIFY(seen.contains("[\"askConnect\",\"Gmail\",\"https://example.com/approve\"]"));
        QVERIFY(seen.contains("[\"setDocked\",true]"));
        QVERIFY(seen.contains("[\"setState\",\"idle\"]"));
        QVERIFY(seen.indexOf("[\"setTranscript\",\"first\"]") < seen.indexOf("[\"setTranscript\",\"second\"]"));
    }

    void theLayoutSizesTheWindow()
    {
        brain.setRoute("GET /layout", QJsonObject {{"json", QJsonObject {{"panel", QJsonArray {600, 700}}}}});
        QVERIFY(showAndLoad());
        // The layout has its own request and answer, so a loaded page does not mean that the sizes
        // are known yet.
        QTRY_VERIFY(hud->stageSizes().has_value());
        // The window takes the panel size and is centred at the top of the display: (1280 - 600) /
        // 2 = 340.
        QCOMPARE(hud->window()->geometry(), QRect(340, 0, 600, 700));
        // The last two arguments follow the panel too: 600 and 600 here, against 440 and 501 when
        // the brain gives no layout.
        QTRY_VERIFY(calls().contains("[\"setLayout\",200,32,600,600]"));
        // Kept in a variable so that begin() and end() belong to the same list and the iterator
        // found stays valid.
        const QList<QJsonObject> requests = brain.requests();
        const auto layout = std::find_if(requests.begin(), requests.end(),
            [](const QJsonObject& request) { return request.value("path").toString() == "/layout"; });
        QVERIFY(layout != requests.end());
        QCOMPARE(layout->value("headers")["authorization"].toString(), "Bearer " + SessionToken::value());
    }

    void pageMessages()
    {
        QVERIFY(showAndLoad());
        // One script sends good, empty, unknown and malformed messages. The final resize_to is the
        // marker: when its size shows, the messages before it have been handled. It also proves
        // that api.explode() did not throw, since that would have ended the script early.
        post("var api = window.pywebview.api;"
             "api.toggle_listen(); api.submit_text('what is next'); api.submit_text('');"
             "api.resize_to(0, 120); api.open_settings(); api.open_connections(); api.toggle_dock_cursor();"
             "api.open_connect('http://example.com/x'); api.open_connect('https://example.com/approve');"
             "api.explode(); window.webkit.messageHandlers.halvo.postMessage({method: 'toggle_listen'});"
             "window.webkit.messageHandlers.halvo.postMessage('{not json');"
             "api.submit_text('x'.repeat(1000000)); api.resize_to(480, 120)");
        QTRY_COMPARE_WITH_TIMEOUT(hud->visibleSize(), std::optional(QSizeF(480, 120)), loadWait);
        // The api call counts, but the same method posted as an object straight to the message
        // handler does not, so the total stays at 1.
        QCOMPARE(talks, 1);
        // Three texts were submitted and the empty one was dropped. The text of a million
        // characters arrives whole.
        QCOMPARE(submitted.size(), 2);
        QCOMPARE(submitted.first(), "what is next");
        QCOMPARE(submitted.last().size(), 1000000);
        QCOMPARE(opened, (QStringList {"open_settings", "open_connections", "toggle_dock_cursor"}));
        QVERIFY(browser.isEmpty()); // a script's wish alone opens nothing
        QCOMPARE(PageProbe::run(hud->page(), "typeof window.pywebview.api.then").value_or(QVariant()).toString(),
            "function");
    }

    // A page that asks to connect as it loads opens nothing, however often it is reloaded; the user's click on
    // its button opens the approval page, once.
    void connectOpensOnTheUsersClickOnly()
    {
        // The script and the button make the same call with the same address, so only the user's
        // click can explain a different outcome.
        brain.setRoute("GET /hud",
            QJsonObject {{"content_type", "text/html"},
                {"text",
                    "<!doctype html><body style=\"margin:0\">"
                    "<button id=\"connect\" style=\"position:absolute;left:10px;top:10px;width:200px;height:60px\""
                    " onclick=\"window.pywebview.api.open_connect('https://example.com/approve')\">Connect</button>"
                    "<script>window.pywebview.api.open_connect('https://example.com/approve')</script></body>"}});
        QVERIFY(showAndLoad());
        // Each load runs the inline script again: with the first one, the page asks four times
        // without a click.
        for (int i = 0; i < 3; ++i) {
            hud->reload();
            QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        }
        // That nothing happens cannot be awaited, so the test gives a late opening half a second
        // to show up.
        QTest::qWait(500);
        QVERIFY(browser.isEmpty());
        QVERIFY(PageProbe::userClick(hud->webView(), "connect"));
        QTRY_COMPARE(browser, QList<QUrl> {QUrl("https://example.com/approve")});
        // The click has been used up by the first opening, so a later wish from a script opens
        // nothing more.
        post("window.pywebview.api.open_connect('https://example.com/approve')");
        QTest::qWait(500);
        QCOMPARE(browser.size(), 1);
    }

    void hoverTakesTheClicks()
    {
        QVERIFY(showAndLoad());
        QVERIFY(hud->isClickThrough());
        screens.pointer = QPoint(640, 20); // on the bar
        // Setting the position alone tells the HUD nothing. move() is the signal on which it looks
        // at the pointer again.
        pointer.move();
        QVERIFY(hud->isHovering());
        QVERIFY(!hud->isClickThrough());
        QTRY_VERIFY(calls().contains("[\"setHover\",true]"));
        // While hovered the region is the whole panel, grown by 22 points.
        screens.pointer = QPoint(640, 600);
        pointer.move();
        QVERIFY(hud->isHovering());
        screens.pointer = QPoint(640, 700);
        pointer.move();
        QVERIFY(!hud->isHovering());
        // At y 700 the pointer is past even the grown region, so hover ends and clicks go to what
        // lies behind again.
        QVERIFY(hud->isClickThrough());
        QTRY_VERIFY(calls().contains("[\"setHover\",false]"));
    }

    // While a text field of the page holds the keyboard, the pointer leaving does not give it back.
    void anAskFieldKeepsTheKeyboard()
    {
        brain.setRoute("GET /hud",
            QJsonObject {{"content_type", "text/html"}, {"text", "<!doctype html><body><input id=\"ask\"></body>"}});
        QVERIFY(showAndLoad());
        hud->window()->activateWindow();
        // Activation happens asynchronously, so it is awaited before the field is given the focus.
        QTRY_VERIFY(hud->window()->isActiveWindow());
        post("document.getElementById('ask').focus()");
        screens.pointer = QPoint(640, 20);
        pointer.move();
        QVERIFY(hud->isHovering());
        screens.pointer = QPoint(640, 700);
        pointer.move();
        QVERIFY(!hud->isHovering());
        PageProbe::run(hud->page(), "1"); // the page has answered whether its field has the keyboard
        // Leaves time for the keyboard to be given back wrongly before the count is checked.
        QTest::qWait(200);
        QCOMPARE(focus.givenBack, 0);

        // The same way in and out again, now without a focused field: this time the keyboard is
        // given back, exactly once.
        post("document.getElementById('ask').blur()");
        screens.pointer = QPoint(640, 20);
        pointer.move();
        screens.pointer = QPoint(640, 700);
        pointer.move();
        QTRY_COMPARE(focus.givenBack, 1);
    }

    void reloadWaitsForTheNewPage()
    {
        QVERIFY(showAndLoad());
        hud->reload();
        hud->set(HUD::State::speaking);
        // reload() ends the loaded state at once, so the call made just after it is queued and not
        // run in the page about to go.
        QVERIFY(!hud->isLoaded());
        QCOMPARE(hud->pendingScripts().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        // The new page starts with an empty record, so a first entry of "speaking" shows that the
        // waiting call ran ahead of the HUD's own calls.
        QTRY_COMPARE(calls().first(), "[\"setState\",\"speaking\"]");
    }

    // The brain answered, so the page is not asked for again: a refusal is replaced by a blank page, any other
    // status is shown as it came and takes the waiting calls.
    void anAnsweredPageIsNotAskedAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("shown");
        QTest::newRow("401") << 401 << false;
        QTest::newRow("403") << 403 << false;
        QTest::newRow("404") << 404 << true;
        QTest::newRow("500") << 500 << true;
    }

    void anAnsweredPageIsNotAskedAgain()
    {
        QFETCH(int, status);
        QFETCH(bool, shown);
        brain.setRoute("GET /hud",
            QJsonObject {{"status", status}, {"content_type", "text/html"},
                {"text", "<!doctype html><body>the brain says no</body>"}});
        hud->show();
        // Made after show(), so it waits for a page. A call made before the first show would be
        // dropped.
        hud->set(HUD::State::thinking);
        QTRY_VERIFY_WITH_TIMEOUT(brain.requests().size() >= 1, loadWait);
        if (shown) {
            QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
            QTRY_COMPARE(answeredBody(), QString("the brain says no"));
            // An error page that is shown counts as loaded, so the queue is emptied into it.
            QVERIFY(hud->pendingScripts().isEmpty());
        } else {
            // The refusal's own text is not shown: a blank page stands in, with an empty body.
            QTRY_COMPARE_WITH_TIMEOUT(hud->page()->url().scheme(), QString("data"), loadWait);
            // A page that fails to answer reads as "(no answer)", so an empty text here means that
            // the blank page did reply.
            QTRY_COMPARE(answeredBody(), QString());
            // The blank page does not count as loaded, so the state set above stays in the queue
            // for the next real page.
            QVERIFY(!hud->isLoaded());
        }
        // Far beyond the 0.6 s after which a failed load is tried again, so a retry would appear
        // as a second request.
        clock.advance(10s);
        QTest::qWait(300);
        QCOMPARE(pageRequests(), 1);
        // The next reload asks anew.
        brain.setScenario({});
        hud->reload();
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        QCOMPARE(pageRequests(), 2);
        // After a refusal the state has waited through the blank page and reaches the new one.
        // With 404 and 500 it already went to the error page.
        if (!shown)
            QTRY_VERIFY(calls().contains("[\"setState\",\"thinking\"]"));
    }

    // While the page cannot be had, calls wait: the latest level, state and caption, and a bounded rest.
    void waitingCallsAreBounded()
    {
        hud->configure(1); // nothing listens there
        hud->show();
        // Each level and caption replaces the one before it, so only 0.999 and "999" are left of
        // the thousand.
        for (int i = 0; i < 1000; ++i) {
            hud->level(i / 1000.0);
            hud->caption(QString::number(i));
        }
        hud->set(HUD::State::thinking);
        hud->set(HUD::State::speaking);
        for (int i = 0; i < 300; ++i)
            hud->agentStepStart(QString::number(i));
        const QStringList waiting = hud->pendingScripts();
        // Level, caption and state take one place each and do not count towards the limit.
        QCOMPARE(waiting.size(), 3 + WebHUD::pendingLimit);
        QCOMPARE(waiting.mid(0, 3),
            (QStringList {WebHUDProtocol::levelScript(0.999), WebHUDProtocol::transcriptScript("999"),
                WebHUDProtocol::stateScript(HUD::State::speaking)}));
        // The oldest steps are dropped first. Of 0 to 299 the last 200 remain, so the first one
        // kept is 100.
        QCOMPARE(waiting[3], WebHUDProtocol::agentStepStartScript("100"));
        QCOMPARE(waiting.last(), WebHUDProtocol::agentStepStartScript("299"));
    }

    // A brain that takes the connection and never answers: given up after 60 s on the clock, then tried again.
    void anUnansweredPageIsAbandoned()
    {
        QTemporaryDir held;
        const QString release = held.filePath("release");
        // The brain keeps this request open without an answer, tied to the path of a file that
        // does not exist yet.
        brain.setRoute("GET /hud", QJsonObject {{"hold", release}});
        hud->show();
        QTRY_COMPARE_WITH_TIMEOUT(pageRequests(), 1, loadWait);
        // One second short of the limit, so the first request still stands and no second one has
        // been made.
        clock.advance(59s);
        QTest::qWait(200);
        QCOMPARE(pageRequests(), 1);
        // Set before the limit is reached, so that the next try finds the normal page.
        brain.setScenario({});
        // Two steps: the first completes the 60 s, at which the load is given up, and the second
        // runs through the 600 ms before the next try.
        clock.advance(1s);
        clock.advance(600ms);
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        QCOMPARE(pageRequests(), 2);
        // Creates the file the held request is tied to, now that the test no longer needs it held.
        QFile(release).open(QIODevice::WriteOnly);
    }

    void anUnreachableBrainIsTriedAgain()
    {
        QTcpServer closed; // a port that nothing answers on once it is let go
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        // Listening without naming a port makes the system pick a free one, which is noted before
        // it is let go.
        const int port = closed.serverPort();
        closed.close();
        hud->configure(port);
        hud->show();
        QSignalSpy finished(hud->page(), &QWebEnginePage::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), loadWait);
        // The signal's argument tells whether the load succeeded. False shows that this was a real
        // failure and not just a slow page.
        QCOMPARE(finished.first().first().toBool(), false);
        hud->caption("waiting");
        QVERIFY(!hud->isLoaded());
        // The brain comes up; the next try, 0.6 s later, finds it.
        hud->configure(brain.port());
        // One millisecond short of the delay: the new port alone does not start a try. The next
        // millisecond completes the 600.
        clock.advance(599ms);
        QVERIFY(brain.requests().isEmpty());
        clock.advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        QTRY_VERIFY(calls().contains("[\"setTranscript\",\"waiting\"]"));
    }
};

// Supplies main(). The class is declared in a source file, so the moc output is included right
// after it.
ZORVIK_WEBENGINE_TEST_MAIN(WebHUDTests)
#include "WebHUDTests.moc"
