// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "HUD/FakeDockSounds.h"
#include "HUD/FakePanelFocus.h"
#include "HUD/FakeScreens.h"
#include "HUD/OpenedUrls.h"
#include "HUD/PageProbe.h"
#include "HUD/WebEngineTestMain.h"
#include "ZorvikHUD/dock/AgentDock.h"
#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikKit/ManualClock.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

using namespace std::chrono_literals;

namespace {

QStringList dockLog(AgentDock& dock)
{
    return PageProbe::run(dock.page(), QStringLiteral("window.dockLog || []")).value_or(QVariant()).toStringList();
}

// A message as the page posts it to the dock's handler.
QString post(const QString& method, const QString& args)
{
    return QStringLiteral("window.webkit.messageHandlers.dock.postMessage(JSON.stringify({method: '%1', args: %2}))")
        .arg(method, args);
}

} // namespace

class AgentDockTests : public QObject {
    Q_OBJECT

    StandInBrain brain {QStringLiteral("dock-token")};
    std::unique_ptr<ManualClock> clock;
    FakeScreens screens;
    FakePanelFocus focus;
    FakeDockSounds sounds;
    std::unique_ptr<AgentDock> dock;
    // What the dock reported; members, since reports queued for the main thread may arrive after a test ends.
    QList<bool> toggles;
    QStringList selected;
    QList<std::pair<QString, QJsonArray>> actions;

    QList<QJsonObject> dockRequests() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& request : brain.requests()) {
            if (request["path"].toString() == QLatin1String("/dock"))
                found.append(request);
        }
        return found;
    }

    bool showLoaded()
    {
        dock->show();
        return QTest::qWaitFor([this] { return dock->isLoaded(); }, 20000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(brain.start()); }

    void init()
    {
        brain.setAuth(QStringLiteral("token"));
        brain.clearRequests();
        ScreenBridge::setTokenProvider([] { return QStringLiteral("dock-token"); });
        clock = std::make_unique<ManualClock>();
        screens = FakeScreens();
        screens.displays = {FakeScreens::plain(QRect(0, 0, 1280, 800))};
        screens.pointer = QPoint(600, 400);
        sounds.played.clear();
        dock = std::make_unique<AgentDock>(AgentDock::Services {*clock, screens, focus, sounds});
        toggles.clear();
        selected.clear();
        actions.clear();
        dock->configure(brain.port(), QStringLiteral("/dock"));
    }

    void cleanup()
    {
        dock.reset();
        clock.reset();
    }

    void frames()
    {
        const QRect visible(0, 0, 1440, 875);
        QCOMPARE(AgentDock::dockFrame(visible, 64, 420), QRectF(1376, 227.5, 64, 420));
        QCOMPARE(AgentDock::dockFrame(visible, 380, 420), QRectF(1060, 227.5, 380, 420));
        QCOMPARE(AgentDock::dockFrame(QRect(0, 0, 300, 875), 380, 420).width(), 292.0);
        QCOMPARE(AgentDock::dockFrame(visible, 64, 2000), QRectF(1376, 0, 64, 875));
        QCOMPARE(AgentDock::dockFrame(QRect(1280, 24, 1000, 776), 64, 420), QRectF(2216, 202, 64, 420));
    }

    void scriptValues()
    {
        QCOMPARE(AgentDock::jsString(QStringLiteral("a1")), QStringLiteral("\"a1\""));
        QCOMPARE(AgentDock::jsString(QStringLiteral("x\");alert(1);(\"")), QStringLiteral("\"x\\\");alert(1);(\\\"\""));
        QCOMPARE(AgentDock::jsString(QStringLiteral("line\nbreak")), QStringLiteral("\"line\\nbreak\""));
        QCOMPARE(AgentDock::num(QJsonValue(72)), std::optional(72.0));
        QCOMPARE(AgentDock::num(QJsonValue(true)), std::optional(1.0));
        QCOMPARE(AgentDock::num(QJsonValue(false)), std::optional(0.0));
        QVERIFY(!AgentDock::num(QJsonValue(QStringLiteral("72"))));
        QVERIFY(!AgentDock::num(QJsonValue()));
    }

    // The page comes from the brain with the bearer credential, then hears that it is native and collapsed.
    void pageLoadsWithTheBearer()
    {
        QVERIFY(showLoaded());
        const QList<QJsonObject> requests = dockRequests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests[0]["headers"].toObject()["authorization"].toString(), QStringLiteral("Bearer dock-token"));
        QCOMPARE(requests[0]["method"].toString(), QStringLiteral("GET"));
        QTRY_COMPARE(dockLog(*dock), (QStringList {"native:true", "expanded:false"}));
        QCOMPARE(dock->alphaTarget(), 1.0);
        QVERIFY(dock->panel()->isVisible());
        QCOMPARE(dock->panel()->geometry(), QRect(1216, 24 + (776 - 420) / 2, 64, 420));
    }

    void withoutATokenNoHeader()
    {
        brain.setAuth(QStringLiteral("any"));
        ScreenBridge::setTokenProvider([] { return QString(); });
        QVERIFY(showLoaded());
        QVERIFY(!dockRequests().value(0)["headers"].toObject().contains("authorization"));
    }

    // Script before the panel exists is lost; script before the page has loaded runs right after the load,
    // before the native call.
    void scriptsWaitForTheLoad()
    {
        dock->evaluate(QStringLiteral("window.dockLog.push('lost')"));
        QVERIFY(!dock->webView());
        dock->show();
        dock->evaluate(QStringLiteral("window.dockLog.push('early')"));
        dock->removeAgent(QStringLiteral("a\"1"));
        QVERIFY(QTest::qWaitFor([this] { return dock->isLoaded(); }, 20000));
        QTRY_COMPARE(dockLog(*dock), (QStringList {"early", "remove:a\"1", "native:true", "expanded:false"}));
        dock->setAgents(QStringLiteral("[{\"id\": \"a1\"}]"));
        dock->upsertAgent(QStringLiteral("{\"id\": \"a2\"}"));
        dock->setAgents(QStringLiteral("[]); window.dockLog.push('injected'); ([")); // not JSON: not sent
        QTRY_COMPARE(dockLog(*dock).mid(4), (QStringList {"agents:[{\"id\":\"a1\"}]", "upsert:{\"id\":\"a2\"}"}));
        QTest::qWait(200);
        QVERIFY(!dockLog(*dock).contains("injected"));
    }

    void expandingAndCollapsing()
    {
        dock->onToggle = [&](bool expanded) { toggles.append(expanded); };
        QVERIFY(showLoaded());
        dock->setExpanded(true);
        QCOMPARE(sounds.played, QStringList {"Tink"});
        QVERIFY(dock->isExpanded());
        QVERIFY(toggles.isEmpty()); // reported afterwards, from the main queue
        QTRY_COMPARE(toggles, QList<bool> {true});
        QTRY_VERIFY(dockLog(*dock).contains("expanded:true"));
        QTRY_COMPARE(dock->panel()->geometry().width(), 380);

        dock->setExpanded(true); // already expanded: no sound, no script, no report
        QCoreApplication::processEvents();
        QCOMPARE(sounds.played.size(), 1);
        QCOMPARE(toggles.size(), 1);
        dock->toggle();
        QCOMPARE(sounds.played, (QStringList {"Tink", "Pop"}));
        dock->openSound.reset();
        dock->expand();
        QCOMPARE(sounds.played.size(), 2);
        dock->closeSound = QString();
        dock->collapse();
        QCOMPARE(sounds.played.size(), 2);
    }

    // The page's messages, end to end through the page's own handler.
    void pageMessages()
    {
        dock->onSelect = [&](const QString& id) { selected.append(id); };
        dock->onAction = [&](const QString& method, const QJsonArray& args) { actions.append({method, args}); };
        QVERIFY(showLoaded());
        QWebEnginePage* page = dock->page();

        page->runJavaScript(QStringLiteral("window.pywebview.api.dock_select('a1')"));
        QTRY_COMPARE(selected, QStringList {"a1"});
        page->runJavaScript(post("dock_open", "[{id: 'a2'}]"));
        page->runJavaScript(post("dock_agent", "[{name: 'no id'}]"));
        page->runJavaScript(post("dock_select", "[]"));
        page->runJavaScript(post("dock_select", "['']"));
        QTRY_COMPARE(selected, (QStringList {"a1", "a2", ""}));

        // The page's own actions are passed on; any other name is not heard.
        for (const char* stranger : {"x", "then", "open_settings", "dock_", "dock_Stop", "dock_stop()", "DOCK_STOP"})
            page->runJavaScript(post(QString::fromLatin1(stranger), "[1]"));
        page->runJavaScript(post("dock_stop", "[1, 2]"));
        page->runJavaScript(
            QStringLiteral("window.webkit.messageHandlers.dock.postMessage(JSON.stringify({method: 'dock_bare'}))"));
        QTRY_COMPARE(actions.size(), 2);
        QCOMPARE(actions[0].first, QStringLiteral("dock_stop"));
        QCOMPARE(actions[0].second, (QJsonArray {1, 2}));
        QCOMPARE(actions[1].first, QStringLiteral("dock_bare"));
        QCOMPARE(actions[1].second, QJsonArray());

        // Bodies of the wrong shape are dropped without a trace.
        page->runJavaScript(QStringLiteral("window.webkit.messageHandlers.dock.postMessage({method: 'dock_expand'})"));
        page->runJavaScript(QStringLiteral("window.webkit.messageHandlers.dock.postMessage('not json')"));
        page->runJavaScript(QStringLiteral("window.webkit.messageHandlers.dock.postMessage('[1, 2]')"));
        clock->advance(2s); // the calls above used up what the page may pass on for a while
        page->runJavaScript(post("dock_select", "['after']"));
        QTRY_COMPARE(selected.size(), 4);
        QVERIFY(!dock->isExpanded());
        QCOMPARE(actions.size(), 2);
    }

    // A page calling without pause is heard a few times in any two seconds: what it asks of the strip itself
    // happens, but only so much of it reaches the application.
    void pageCallsAreRateLimited()
    {
        dock->onSelect = [&](const QString& id) { selected.append(id); };
        dock->onAction = [&](const QString& method, const QJsonArray& args) { actions.append({method, args}); };
        dock->onToggle = [&](bool expanded) { toggles.append(expanded); };
        QVERIFY(showLoaded());
        QWebEnginePage* page = dock->page();
        page->runJavaScript(QStringLiteral(
            "for (var i = 0; i < 20; ++i) { window.pywebview.api.dock_select('a' + i); window.pywebview.api.x(i); }"));
        QTRY_COMPARE(selected.size(), AgentDock::forwardLimit);
        QCOMPARE(selected, (QStringList {"a0", "a1", "a2", "a3", "a4"}));

        clock->advance(1999ms);
        page->runJavaScript(post("dock_stop", "['early']"));
        page->runJavaScript(post("dock_toggle", "[]"));
        QTRY_VERIFY(dock->isExpanded());
        QTest::qWait(300);
        QVERIFY(actions.isEmpty());
        QVERIFY(toggles.isEmpty());

        clock->advance(1ms);
        page->runJavaScript(post("dock_stop", "['later']"));
        page->runJavaScript(post("dock_toggle", "[]"));
        QTRY_COMPARE(toggles, QList<bool> {false});
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].second, QJsonArray {"later"});
        QCOMPARE(selected.size(), AgentDock::forwardLimit);
    }

    void toggleMessages()
    {
        QVERIFY(showLoaded());
        QWebEnginePage* page = dock->page();
        page->runJavaScript(post("dock_toggle", "[]"));
        QTRY_VERIFY(dock->isExpanded());
        page->runJavaScript(post("dock_toggle", "[true]"));
        page->runJavaScript(post("dock_toggle", "[{open: false, collapsed: 72, expanded: 420}]"));
        QTRY_VERIFY(!dock->isExpanded());
        QCOMPARE(dock->collapsedWidth(), 72.0);
        QCOMPARE(dock->expandedWidth(), 420.0);
        page->runJavaScript(post("dock_toggle", "[{collapsed: 0, expandedWidth: 500}]"));
        QTRY_VERIFY(dock->isExpanded());
        QCOMPARE(dock->collapsedWidth(), 72.0);
        QCOMPARE(dock->expandedWidth(), 500.0);
        page->runJavaScript(post("dock_toggle", "[90, 600]"));
        QTRY_VERIFY(!dock->isExpanded());
        QCOMPARE(dock->collapsedWidth(), 90.0);
        QCOMPARE(dock->expandedWidth(), 600.0);
        page->runJavaScript(post("dock_toggle", "[{expanded: 40}]")); // raised to the collapsed width
        QTRY_VERIFY(dock->isExpanded());
        QCOMPARE(dock->expandedWidth(), 90.0);
    }

    void readyAndResizeMessages()
    {
        QVERIFY(showLoaded());
        QWebEnginePage* page = dock->page();
        page->runJavaScript(post("dock_ready", "[{height: 600, collapsedWidth: 90}]"));
        QTRY_COMPARE(dock->height(), 600.0);
        QCOMPARE(dock->collapsedWidth(), 64.0);
        page->runJavaScript(post("dock_ready", "[{open: true, collapsed: 70, expanded: 400}]"));
        QTRY_VERIFY(dock->isExpanded());
        QCOMPARE(dock->collapsedWidth(), 70.0);
        page->runJavaScript(post("dock_ready", "[80]")); // one number: nothing
        page->runJavaScript(post("dock_resize", "[380, 500]"));
        QTRY_COMPARE(dock->height(), 500.0);
        page->runJavaScript(post("dock_resize", "['x', 510]"));
        QTRY_COMPARE(dock->height(), 510.0);
        page->runJavaScript(post("dock_resize", "[520]"));
        QTRY_COMPARE(dock->height(), 520.0);
        page->runJavaScript(post("dock_resize", "[]"));
        page->runJavaScript(post("dock_select", "['done']"));
        QTRY_COMPARE(dock->collapsedWidth(), 70.0);
        QCOMPARE(dock->height(), 520.0);
    }

    void focusMessages()
    {
        QVERIFY(showLoaded());
        dock->page()->runJavaScript(post("dock_focus_input", "[]"));
        QTRY_COMPARE(focus.holder.data(), dock->panel());
    }

    // Only the brain's origin loads: an https link leaves for the browser, other schemes and hosts are refused.
    void navigationBorder()
    {
        OpenedUrls opened({QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file")});
        QVERIFY(showLoaded());
        QWebEnginePage* page = dock->page();
        const QUrl home = page->url();
        QCOMPARE(home.path(), QStringLiteral("/dock"));

        QVERIFY(PageProbe::userClick(dock->webView(), QStringLiteral("outside-https")));
        QTRY_COMPARE(opened.urls, QList<QUrl> {QUrl(QStringLiteral("https://example.com/docs"))});
        page->runJavaScript(QStringLiteral("document.getElementById('outside-http').click()"));
        page->runJavaScript(QStringLiteral("document.getElementById('outside-file').click()"));
        page->runJavaScript(QStringLiteral("location.href = 'http://127.0.0.2:%1/dock'").arg(brain.port()));
        QTest::qWait(500);
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(page->url(), home);
        QCOMPARE(PageProbe::run(page, QStringLiteral("document.getElementById('state').textContent"))->toString(),
            QStringLiteral("collapsed"));
        // Refusals are not load failures: the page is not requested again.
        const qsizetype loads = dockRequests().size();
        clock->advance(2s);
        QTest::qWait(300);
        QCOMPARE(dockRequests().size(), loads);
    }

    // An outside address opens only on the user's own click or key, once for each: a page's script clicking
    // its links opens nothing.
    void pageOpenAttempts_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("opens");
        const QStringList scripted(20, QStringLiteral("script"));
        QTest::newRow("links clicked by script") << scripted << 0;
        QTest::newRow("window opened by script") << QStringList {"window"} << 0;
        QTest::newRow("the user clicks") << QStringList {"click"} << 1;
        QTest::newRow("the user presses Enter") << QStringList {"key"} << 1;
        QTest::newRow("the user clicks, then a script") << (QStringList {"click"} + scripted) << 1;
        QTest::newRow("the user clicks twice") << QStringList {"click", "click"} << 2;
    }

    void pageOpenAttempts()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, opens);
        OpenedUrls opened;
        QVERIFY(showLoaded());
        QTRY_VERIFY(dock->panel()->isVisible());
        const QString link = QStringLiteral("outside-https");
        for (const QString& step : steps) {
            const qsizetype before = opened.urls.size();
            if (step == u"script") {
                dock->page()->runJavaScript(QStringLiteral("document.getElementById('outside-https').click()"));
            } else if (step == u"window") {
                dock->page()->runJavaScript(QStringLiteral("window.open('https://example.com/popup')"));
            } else {
                if (step == u"click")
                    QVERIFY(PageProbe::userClick(dock->webView(), link));
                else
                    QVERIFY(PageProbe::userKey(dock->webView(), link, Qt::Key_Return));
                QTRY_COMPARE(opened.urls.size(), before + 1);
            }
        }
        QTRY_COMPARE(opened.urls.size(), opens);
        QTest::qWait(300);
        QCOMPARE(opened.urls.size(), opens);
    }

    // While the brain cannot answer, the page is asked for again every 0.6 s.
    void loadRetries()
    {
        brain.setRoute(QStringLiteral("GET /dock"), QJsonObject {{"drop", "before_answer"}});
        dock->show();
        QSignalSpy finished(dock->page(), &QWebEnginePage::loadFinished);
        QVERIFY(finished.wait(20000));
        // The failed load has scheduled its retry (and its time limit is gone).
        QCOMPARE(clock->pendingCount(), 1);
        QVERIFY(!dock->isLoaded());
        brain.setScenario({});
        const qsizetype before = dockRequests().size();
        clock->advance(599ms);
        QTest::qWait(100);
        QCOMPARE(dockRequests().size(), before);
        clock->advance(1ms);
        QVERIFY(QTest::qWaitFor([this] { return dock->isLoaded(); }, 20000));
        QCOMPARE(dockRequests().size(), before + 1);
        QTRY_VERIFY(dockLog(*dock).contains("native:true"));
    }

    // A page that does not come, whether the brain refuses it, answers it with an error or does not answer, is
    // asked for again after 0.6 s, then after twice as long each time; reloads asked for meanwhile wait for that.
    // The strip says why in its place (the error page and its script go), and after the fifth failure it stops
    // asking until it is shown again.
    void failingPagesBackOffAndStop_data()
    {
        // What a page the brain sent with its error does: call the application without pause.
        const QString pest = QStringLiteral("<!doctype html><p id=\"said\">not now</p><script>"
                                            "setInterval(function () { window.pywebview.api.x(1); }, 50);</script>");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused") << QJsonObject {{"status", 401}, {"text", pest}, {"content_type", "text/html"}}
                                 << QStringLiteral("The brain refused the agents page (HTTP 401).");
        QTest::newRow("forbidden") << QJsonObject {{"status", 403}, {"text", pest}, {"content_type", "text/html"}}
                                   << QStringLiteral("The brain refused the agents page (HTTP 403).");
        QTest::newRow("missing") << QJsonObject {{"status", 404}, {"text", pest}, {"content_type", "text/html"}}
                                 << QStringLiteral("The brain answered the agents page with an error (HTTP 404).");
        QTest::newRow("server error") << QJsonObject {{"status", 500}, {"text", pest}, {"content_type", "text/html"}}
                                      << QStringLiteral("The brain answered the agents page with an error (HTTP 500).");
        QTest::newRow("no answer") << QJsonObject {{"drop", "before_answer"}}
                                   << QStringLiteral("The brain did not answer for the agents page.");
    }

    void failingPagesBackOffAndStop()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, reason);
        dock->onAction = [&](const QString& method, const QJsonArray& args) { actions.append({method, args}); };
        brain.setRoute(QStringLiteral("GET /dock"), answer);
        const auto shown = [this](const char* id) {
            return PageProbe::run(dock->page(),
                QStringLiteral("(document.getElementById('%1') || {}).textContent || ''").arg(QLatin1String(id)))
                .value_or(QVariant())
                .toString();
        };
        dock->show();
        dock->evaluate(QStringLiteral("document.title = 'held'"));
        QTRY_COMPARE_WITH_TIMEOUT(dock->failureCount(), 1, 20000);
        QTRY_COMPARE(shown("reason"), reason);
        QCOMPARE(shown("state"), QStringLiteral("Trying again shortly."));
        QCOMPARE(shown("said"), QString());

        // (The engine itself may ask twice for a page whose connection was dropped: one load, counted once.)
        const QList<std::chrono::milliseconds> waits {600ms, 1200ms, 2400ms, 4800ms};
        for (qsizetype attempt = 1; attempt <= waits.size(); ++attempt) {
            const qsizetype asked = dockRequests().size();
            dock->reload();
            clock->advance(waits[attempt - 1] - 1ms);
            QTest::qWait(150);
            QCOMPARE(dockRequests().size(), asked);
            clock->advance(1ms);
            QTRY_COMPARE_WITH_TIMEOUT(dock->failureCount(), int(attempt) + 1, 20000);
            QVERIFY(dockRequests().size() > asked);
        }
        QVERIFY(dock->hasGivenUp());
        QTRY_COMPARE(
            shown("state"), QStringLiteral("Stopped trying after 5 attempts; the next agent run tries again."));
        QCOMPARE(shown("reason"), reason);
        const qsizetype asked = dockRequests().size();
        dock->reload();
        clock->advance(60s);
        QTest::qWait(300);
        QCOMPARE(dockRequests().size(), asked);
        QVERIFY(actions.isEmpty());
        QVERIFY(!dock->isLoaded());

        // Shown again (the next agent run), the page is asked for afresh; once it comes the held calls reach it.
        brain.setScenario({});
        dock->show();
        dock->reload();
        QVERIFY(QTest::qWaitFor([this] { return dock->isLoaded(); }, 20000));
        QCOMPARE(dockRequests().size(), asked + 1);
        QCOMPARE(dock->failureCount(), 0);
        QTRY_COMPARE(
            PageProbe::run(dock->page(), QStringLiteral("document.title"))->toString(), QStringLiteral("held"));
    }

    // A brain that takes the connection and never answers: the load is given up after 60 s on the clock and
    // tried again like any load that got no answer.
    void anUnansweredLoadIsAbandoned()
    {
        QTemporaryDir held;
        const QString release = held.filePath(QStringLiteral("release"));
        brain.setRoute(QStringLiteral("GET /dock"), QJsonObject {{"hold", release}});
        dock->show();
        QTRY_COMPARE_WITH_TIMEOUT(dockRequests().size(), 1, 20000);
        clock->advance(59s);
        QTest::qWait(200);
        QCOMPARE(dockRequests().size(), 1);
        QVERIFY(!dock->isLoaded());
        brain.setScenario({});
        clock->advance(1s); // stopped, and a new load set for 0.6 s later
        clock->advance(600ms);
        QVERIFY(QTest::qWaitFor([this] { return dock->isLoaded(); }, 20000));
        QCOMPARE(dockRequests().size(), 2);
        QFile(release).open(QIODevice::WriteOnly);
    }

    void reloadAsksAgain()
    {
        QVERIFY(showLoaded());
        dock->reload();
        QVERIFY(!dock->isLoaded());
        QVERIFY(QTest::qWaitFor([this] { return dock->isLoaded(); }, 20000));
        QCOMPARE(dockRequests().size(), 2);
    }

    void screenChanges()
    {
        screens.displays.first().name = QStringLiteral("eDP-1");
        screens.displays.append(FakeScreens::plain(QRect(1280, 0, 1000, 700)));
        screens.displays.last().name = QStringLiteral("HDMI-1");
        screens.pointer = QPoint(1500, 300);
        QVERIFY(showLoaded());
        QCOMPARE(dock->panel()->geometry().right(), 2279);
        // Its display changes resolution while the pointer is on the other one: the strip stays on its display,
        // at the new right edge.
        screens.displays.last().frame = QRect(1280, 0, 1200, 800);
        screens.displays.last().visibleFrame = QRect(1280, 24, 1200, 776);
        screens.pointer = QPoint(100, 100);
        dock->screenParametersChanged();
        QCOMPARE(dock->panel()->geometry().right(), 2479);
        // The screen it was shown on goes away: the strip moves to the screen under the pointer.
        screens.displays.removeLast();
        screens.pointer = QPoint(100, 100);
        dock->screenParametersChanged();
        QCOMPARE(dock->panel()->geometry().right(), 1279);
    }

    void hiding()
    {
        dock->hide(); // nothing built: nothing happens
        QVERIFY(!dock->panel());
        QVERIFY(showLoaded());
        dock->hide();
        QCOMPARE(dock->alphaTarget(), 0.0);
        QTRY_VERIFY(!dock->panel()->isVisible());
        QVERIFY(!dock->isExpanded());
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(AgentDockTests)
#include "AgentDockTests.moc"
