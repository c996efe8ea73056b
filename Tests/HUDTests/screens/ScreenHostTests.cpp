// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "HUD/FakeScreenPanelHost.h"
#include "HUD/PageProbe.h"
#include "HUD/WebEngineTestMain.h"
#include "ZorvikBridge/SessionToken.h"
#include "ZorvikHUD/screens/ScreenHost.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

namespace {

// Milliseconds. The waits end as soon as the awaited thing happens, so the full 20 seconds are
// spent only when a case fails.
constexpr int loadWait = 20000;

} // namespace

// The screens host: screens in the panel or in windows of their own, and the effects their pages report.
class ScreenHostTests : public QObject {
    Q_OBJECT

    StandInBrain brain;
    // The host and the panel are made anew for each case. The host gets the panel as a raw pointer
    // through setPanel, so the test keeps ownership and decides which of them goes first.
    std::unique_ptr<ScreenHost> host;
    std::unique_ptr<FakeScreenPanelHost> panel;
    // What the host reports through its callbacks is collected here and in the members below. The
    // test object lives through all cases, so init has to empty them.
    QStringList said;
    QStringList commands;
    int listens = 0;
    QList<std::pair<QString, QJsonArray>> hudCalls;
    QStringList closed;

    // The host takes effects as a list; this wraps a single one for the cases that need no more.
    void apply(const QJsonObject& effect) { host->apply({effect}); }

private Q_SLOTS:
    // Runs once before all cases. The brain must be up before init asks for its address, and the
    // token provider belongs to the ScreenBridge class rather than to one bridge, so setting it
    // once covers each window opened later.
    void initTestCase()
    {
        QVERIFY(brain.start());
        ScreenBridge::setTokenProvider([] { return SessionToken::value(); });
    }

    // Qt Test calls this before each case and also before each row of a table, so no row sees
    // windows or reports left by the one before. The panel is made but not handed over: a case
    // that wants it calls setPanel itself, and in the others settings opens as a window.
    void init()
    {
        said.clear();
        commands.clear();
        listens = 0;
        hudCalls.clear();
        closed.clear();
        brain.clearRequests();
        host = std::make_unique<ScreenHost>(QUrl(brain.baseUrl()));
        panel = std::make_unique<FakeScreenPanelHost>();
        host->setOnSay([this](const QString& text) { said.append(text); });
        host->setOnCommand([this](const QString& text) { commands.append(text); });
        host->setOnListen([this] { ++listens; });
        host->setOnHUD([this](const QString& fn, const QJsonArray& args) { hudCalls.append({fn, args}); });
        host->setOnClosed([this](const QString& screen) { closed.append(screen); });
    }

    void cleanup()
    {
        // The host goes first, so that a panel it was given is still alive while the host is being
        // destroyed.
        host.reset();
        panel.reset();
    }

    void settingsGoesToThePanelOthersToWindows()
    {
        host->setPanel(panel.get());
        // A null result is not a failure here: the panel took the screen, so there is no window to
        // return. The checks below tell the two apart.
        QCOMPARE(host->open("settings"), nullptr);
        QCOMPARE(panel->presented, QStringList {"settings"});
        QCOMPARE(panel->bases, QList<QUrl> {QUrl(brain.baseUrl())});
        QVERIFY(host->isOpen("settings"));
        QVERIFY(host->isInPanel("settings"));
        QCOMPARE(host->window("settings"), nullptr);

        ScreenWindow* agent = host->open("agent");
        QVERIFY(agent);
        QCOMPARE(agent->window()->size(), QSize(860, 720));
        QVERIFY(agent->window()->isVisible());
        QVERIFY(host->isOpen("agent"));
        QVERIFY(!host->isInPanel("agent"));
        QCOMPARE(host->open("agent"), agent); // brought forward, not opened twice

        // Closing the hosted screen ends in the same report as a window would.
        host->close("settings");
        QCOMPARE(panel->dismissed, QStringList {"settings"});
        QCOMPARE(closed, QStringList {"settings"});
        QVERIFY(!host->isOpen("settings"));
    }

    void aPanelThatIsGoneIsNotAsked()
    {
        host->setPanel(panel.get());
        // The panel is destroyed without the test telling the host. The host must then report no
        // panel and open settings in a window, so open returns one this time.
        panel.reset();
        QCOMPARE(host->panel(), nullptr);
        QVERIFY(host->open("settings"));
    }

    void windowSizes_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QSize>("size");

        QTest::newRow("onboarding") << "onboarding" << QSize(560, 580);
        // No panel is set in this table, so settings gets a window of its own.
        QTest::newRow("settings without a panel") << "settings" << QSize(640, 620);
        QTest::newRow("brief") << "brief" << QSize(520, 660);
        QTest::newRow("call") << "call" << QSize(560, 760);
        QTest::newRow("errand") << "errand" << QSize(720, 760);
        // A name the host has no size for still opens, at 640 × 620, the same size as settings.
        QTest::newRow("a name outside the table") << "lab" << QSize(640, 620);
    }

    void windowSizes()
    {
        QFETCH(QString, screen);
        QFETCH(QSize, size);

        ScreenWindow* window = host->open(screen);
        QVERIFY(window);
        QCOMPARE(window->window()->size(), size);
        // The spy is attached before control goes back to the event loop, so the end of the load
        // is not missed.
        QSignalSpy finished(window->bridge().page(), &QWebEnginePage::loadFinished);
        QVERIFY(finished.wait(loadWait));
        // The screen's name becomes the last part of the path: "brief" is asked for at
        // /screen/brief.
        QCOMPARE(window->bridge().page()->url().path(), "/screen/" + screen);
    }

    void closingAWindowReportsItOnce()
    {
        ScreenWindow* window = host->open("brief");
        QVERIFY(window);
        // The report is checked right after the call with no wait, so it has to be made while the
        // window closes. The effect and the direct call further down must end in the same single
        // report.
        window->window()->close(); // the user's close button
        QCOMPARE(closed, QStringList {"brief"});
        QVERIFY(!host->isOpen("brief"));
        QCOMPARE(host->window("brief"), nullptr);

        QVERIFY(host->open("errand"));
        apply({{"kind", "close"}, {"screen", "errand"}});
        QCOMPARE(closed, (QStringList {"brief", "errand"}));
        host->close("errand"); // nothing left to close
        QCOMPARE(closed.size(), 2);
    }

    // Whoever hears that a screen closed may open it again at once (an unfinished tutorial comes back): the new
    // window stays open.
    void aScreenOpenedAgainWhileItClosesStaysOpen()
    {
        // This replaces the callback from init, so it has to record the name itself before opening
        // the screen again from inside the close.
        host->setOnClosed([this](const QString& screen) {
            closed.append(screen);
            host->open(screen);
        });
        ScreenWindow* first = host->open("brief");
        QVERIFY(first);
        host->close("brief");
        // One entry shows that the close under way did not go on to take the new window with it.
        QCOMPARE(closed, QStringList {"brief"});
        QVERIFY(host->isOpen("brief"));
        // The old pointer is only compared, not followed, since its window has been closed.
        QVERIFY(host->window("brief") && host->window("brief") != first);
    }

    // The two size columns hold what each window should measure after the effect. Untouched
    // windows keep their opening sizes, 860 × 720 for agent and 520 × 660 for brief.
    void resize_data()
    {
        QTest::addColumn<QJsonObject>("effect");
        QTest::addColumn<QSize>("agent");
        QTest::addColumn<QSize>("brief");

        // Without a screen name the effect goes to the window opened first, which is agent. The
        // width is not given and stays at 860.
        QTest::newRow("height only, first window")
            << QJsonObject {{"kind", "resize"}, {"height", 400}} << QSize(860, 400) << QSize(520, 660);
        // Window sizes are whole pixels, so a width of 600.4 becomes 600.
        QTest::newRow("named") << QJsonObject {{"kind", "resize"}, {"screen", "brief"}, {"width", 600.4},
            {"height", 500}} << QSize(860, 720)
                               << QSize(600, 500);
        // A named screen that is not open is left alone; the effect does not fall back to the
        // first window.
        QTest::newRow("named but not open") << QJsonObject {{"kind", "resize"}, {"screen", "call"}, {"height", 300}}
                                            << QSize(860, 720) << QSize(520, 660);
        QTest::newRow("sizes that are no sizes")
            << QJsonObject {{"kind", "resize"}, {"width", -5}, {"height", "x"}} << QSize(860, 720) << QSize(520, 660);
    }

    void resize()
    {
        QFETCH(QJsonObject, effect);
        QFETCH(QSize, agent);
        QFETCH(QSize, brief);

        // Agent has to be opened before brief, because the row without a screen name relies on
        // that order.
        ScreenWindow* a = host->open("agent");
        ScreenWindow* b = host->open("brief");
        // Taken before the effect, to check that a resize keeps the top left corner where it was.
        const QPoint topLeft = a->window()->pos();
        apply(effect);
        QCOMPARE(a->window()->size(), agent);
        QCOMPARE(b->window()->size(), brief);
        QCOMPARE(a->window()->pos(), topLeft);
    }

    void effectsReachTheCoordinator()
    {
        host->setPanel(panel.get());
        // One batch mixes usable and unusable effects. The empty say, the empty command and the
        // entry without a kind leave no report and must not stop those after them. Settings is
        // opened before it is reloaded, so the reload finds it in the panel.
        host->apply({
            QJsonObject {{"kind", "say"}, {"text", "Saved."}},
            QJsonObject {{"kind", "say"}, {"text", ""}},
            QJsonObject {{"text", "no kind"}},
            QJsonObject {{"kind", "command"}, {"text", "open mail"}},
            QJsonObject {{"kind", "command"}, {"text", ""}},
            QJsonObject {{"kind", "listen"}},
            QJsonObject {{"kind", "hud"}, {"fn", "setState"}, {"args", QJsonArray {"thinking"}}},
            QJsonObject {{"kind", "hud"}, {"fn", "reset"}},
            QJsonObject {{"kind", "open"}, {"screen", "settings"}},
            QJsonObject {{"kind", "reload"}, {"screen", "settings"}, {"html", "<p>x</p>"}},
        });
        QCOMPARE(said, QStringList {"Saved."});
        QCOMPARE(commands, QStringList {"open mail"});
        QCOMPARE(listens, 1);
        QCOMPARE(hudCalls.size(), 2);
        QCOMPARE(hudCalls[0], std::make_pair(QString("setState"), QJsonArray {"thinking"}));
        // A call without args arrives with an empty list, so the receiver need not tell the two
        // apart.
        QCOMPARE(hudCalls[1], std::make_pair(QString("reset"), QJsonArray {}));
        QCOMPARE(panel->presented, QStringList {"settings"});
        QCOMPARE(panel->reloads.size(), 1);
        QCOMPARE(panel->reloads.first().html, "<p>x</p>");
        // The markup is handed over together with the brain's address as its base.
        QCOMPARE(panel->reloads.first().base, QUrl(brain.baseUrl()));
    }

    void scriptsReachEveryPlaceTheScreenIsShown()
    {
        host->setPanel(panel.get());
        host->open("settings");
        host->evaluate("window.halvo && 1", "settings");
        // Agent is not open yet, so this script has nowhere to run and must not end up in the
        // panel, which shows settings.
        host->evaluate("ignored()", "agent");
        QCOMPARE(panel->scripts, QStringList {"settings: window.halvo && 1"});

        ScreenWindow* agent = host->open("agent");
        QSignalSpy finished(agent->bridge().page(), &QWebEnginePage::loadFinished);
        // Waiting for the page matters: a variable set in the document before it would be gone
        // after the load.
        QVERIFY(finished.wait(loadWait));
        host->evaluate("window.marked = 'yes'", "agent");
        // The script runs asynchronously in the page, so the value is asked for repeatedly. Until
        // it is there, the fallback gives an empty text and the check tries again.
        QTRY_COMPARE(PageProbe::run(agent->bridge().page(), "window.marked").value_or(QVariant()).toString(), "yes");
    }

    void aPageReportsEffectsThroughItsBridge()
    {
        ScreenWindow* window = host->open("onboarding");
        QSignalSpy finished(window->bridge().page(), &QWebEnginePage::loadFinished);
        QVERIFY(finished.wait(loadWait));
        // The answer must be in place before the page calls, as the page's request is what fetches
        // these effects. They then pass through the window's bridge to the host, which applies
        // them in order: say first, then close.
        brain.setRoute("POST /rpc",
            QJsonObject {{"json",
                QJsonObject {{"ok", true},
                    {"effects",
                        QJsonArray {QJsonObject {{"kind", "say"}, {"text", "Welcome."}},
                            QJsonObject {{"kind", "close"}, {"screen", "onboarding"}}}}}}});
        // The trailing 1 makes the script's result a plain number, whatever finish() returns.
        PageProbe::run(window->bridge().page(), "window.pywebview.api.finish(); 1");
        // Say comes before close in the same answer. Once it has arrived, the close is checked
        // without another wait, so the host has to apply both in one go.
        QTRY_COMPARE_WITH_TIMEOUT(said, QStringList {"Welcome."}, loadWait);
        // The page closed its own window from inside its message.
        QCOMPARE(closed, QStringList {"onboarding"});
        QVERIFY(!host->isOpen("onboarding"));
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(ScreenHostTests)
#include "ScreenHostTests.moc"
