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

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QWebEngineView>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int loadWait = 20000;

} // namespace

// The web HUD against the stand-in brain's HUD page, on the headless desktop.
class WebHUDTests : public QObject {
    Q_OBJECT

    StandInBrain brain;
    ManualClock clock;
    HUDBrainClient link;
    FakeScreens screens;
    FakePointerWatch pointer;
    FakePanelFocus focus;
    std::unique_ptr<WebHUD> hud;
    int talks = 0;
    QStringList submitted;
    QStringList opened;
    QList<QUrl> browser;

    // The page's record of the calls it got, each as compact JSON.
    QStringList calls()
    {
        const QVariant value = PageProbe::run(hud->page(), "JSON.stringify(window.calls || [])").value_or(QVariant());
        QStringList list;
        for (const QJsonValue& call : QJsonDocument::fromJson(value.toString().toUtf8()).array())
            list.append(QString::fromUtf8(QJsonDocument(call.toArray()).toJson(QJsonDocument::Compact)));
        return list;
    }

    bool showAndLoad()
    {
        hud->show();
        return QTest::qWaitFor([this] { return hud->isLoaded(); }, loadWait);
    }

    // The page's body text; a page that does not answer within a second reads as "(no answer)".
    QString answeredBody()
    {
        const std::optional<QVariant> body
            = PageProbe::run(hud->page(), "document.body ? document.body.innerText : ''", 1000);
        return body ? body->toString() : QStringLiteral("(no answer)");
    }

    void post(const QString& script) { PageProbe::run(hud->page(), script + "; 1"); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(brain.start());
        ScreenBridge::setTokenProvider([] { return SessionToken::value(); });
    }

    void init()
    {
        screens.displays = {FakeScreens::plain(QRect(0, 0, 1280, 800))};
        screens.mainIndex = 0;
        screens.pointer = QPoint(100, 600);
        talks = 0;
        submitted.clear();
        opened.clear();
        browser.clear();
        brain.setScenario({});
        brain.clearRequests();
        hud = std::make_unique<WebHUD>(WebHUD::Services {clock, link, screens, pointer, focus});
        hud->configure(brain.port());
        hud->setOnTalk([this] { ++talks; });
        hud->setOnSubmit([this](const QString& text) { submitted.append(text); });
        hud->setOnOpen([this](const QString& control) { opened.append(control); });
        hud->setExternalOpener([this](const QUrl& url) { browser.append(url); });
    }

    void cleanup() { hud.reset(); }

    void callsWaitForThePageInOrder()
    {
        hud->set(HUD::State::thinking); // before the first show: lost
        hud->show();
        hud->set(HUD::State::listening);
        hud->caption("it's \"here\"\nnow");
        hud->level(2);
        hud->level(-1);
        hud->askConnect("Gmail", "http://example.com/approve"); // not https: nothing is sent
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        QTRY_VERIFY(calls().contains("[\"setLayout\",200,32,440,501]"));
        QCOMPARE(calls(),
            (QStringList {"[\"setState\",\"listening\"]", "[\"setTranscript\",\"it's \\\"here\\\"\\nnow\"]",
                "[\"setLevel\",1]", "[\"setLevel\",0]", "[\"setNative\",true]", "[\"setLayout\",200,32,440,501]"}));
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
        hud->rest();
        // From another thread, in order.
        QThread* worker = QThread::create([this] {
            hud->caption("first");
            hud->caption("second");
        });
        worker->start();
        worker->wait();
        delete worker;
        QTRY_VERIFY(calls().contains("[\"setTranscript\",\"second\"]"));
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
        QTRY_VERIFY(hud->stageSizes().has_value());
        QCOMPARE(hud->window()->geometry(), QRect(340, 0, 600, 700));
        QTRY_VERIFY(calls().contains("[\"setLayout\",200,32,600,600]"));
        const QList<QJsonObject> requests = brain.requests();
        const auto layout = std::find_if(requests.begin(), requests.end(),
            [](const QJsonObject& request) { return request.value("path").toString() == "/layout"; });
        QVERIFY(layout != requests.end());
        QCOMPARE(layout->value("headers")["authorization"].toString(), "Bearer " + SessionToken::value());
    }

    void pageMessages()
    {
        QVERIFY(showAndLoad());
        post("var api = window.pywebview.api;"
             "api.toggle_listen(); api.submit_text('what is next'); api.submit_text('');"
             "api.resize_to(0, 120); api.open_settings(); api.open_connections(); api.toggle_dock_cursor();"
             "api.open_connect('http://example.com/x'); api.open_connect('https://example.com/approve');"
             "api.explode(); window.webkit.messageHandlers.halvo.postMessage({method: 'toggle_listen'});"
             "window.webkit.messageHandlers.halvo.postMessage('{not json');"
             "api.submit_text('x'.repeat(1000000)); api.resize_to(480, 120)");
        QTRY_COMPARE_WITH_TIMEOUT(hud->visibleSize(), std::optional(QSizeF(480, 120)), loadWait);
        QCOMPARE(talks, 1);
        QCOMPARE(submitted.size(), 2);
        QCOMPARE(submitted.first(), "what is next");
        QCOMPARE(submitted.last().size(), 1000000);
        QCOMPARE(opened, (QStringList {"open_settings", "open_connections", "toggle_dock_cursor"}));
        QCOMPARE(browser, QList<QUrl> {QUrl("https://example.com/approve")});
        QCOMPARE(PageProbe::run(hud->page(), "typeof window.pywebview.api.then").value_or(QVariant()).toString(),
            "function");
    }

    void hoverTakesTheClicks()
    {
        QVERIFY(showAndLoad());
        QVERIFY(hud->isClickThrough());
        screens.pointer = QPoint(640, 20); // on the bar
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
        QVERIFY(hud->isClickThrough());
        QTRY_VERIFY(calls().contains("[\"setHover\",false]"));
    }

    void reloadWaitsForTheNewPage()
    {
        QVERIFY(showAndLoad());
        hud->reload();
        hud->set(HUD::State::speaking);
        QVERIFY(!hud->isLoaded());
        QCOMPARE(hud->pendingScripts().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        QTRY_COMPARE(calls().first(), "[\"setState\",\"speaking\"]");
    }

    void aRefusedOrMissingPageIsTriedAgain()
    {
        brain.setAuth("refuse");
        hud->show();
        QTRY_VERIFY_WITH_TIMEOUT(brain.requests().size() >= 1, loadWait);
        // The refusal's own text is not shown: a blank page stands in, with an empty body.
        QTRY_COMPARE_WITH_TIMEOUT(hud->page()->url().scheme(), QString("data"), loadWait);
        QTRY_COMPARE(answeredBody(), QString());
        QVERIFY(!hud->isLoaded());
        hud->set(HUD::State::thinking);
        brain.setAuth("token");
        clock.advance(600ms);
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        QTRY_VERIFY(calls().contains("[\"setState\",\"thinking\"]"));
    }

    void anUnreachableBrainIsTriedAgain()
    {
        QTcpServer closed; // a port that nothing answers on once it is let go
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const int port = closed.serverPort();
        closed.close();
        hud->configure(port);
        hud->show();
        QSignalSpy finished(hud->page(), &QWebEnginePage::loadFinished);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), loadWait);
        QCOMPARE(finished.first().first().toBool(), false);
        hud->caption("waiting");
        QVERIFY(!hud->isLoaded());
        // The brain comes up; the next try, 0.6 s later, finds it.
        hud->configure(brain.port());
        clock.advance(599ms);
        QVERIFY(brain.requests().isEmpty());
        clock.advance(1ms);
        QTRY_VERIFY_WITH_TIMEOUT(hud->isLoaded(), loadWait);
        QTRY_VERIFY(calls().contains("[\"setTranscript\",\"waiting\"]"));
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(WebHUDTests)
#include "WebHUDTests.moc"
