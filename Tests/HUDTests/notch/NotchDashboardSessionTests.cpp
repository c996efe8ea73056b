// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "HUD/FakePanelFocus.h"
#include "HUD/FakePointerWatch.h"
#include "HUD/FakeScreens.h"
#include "HUD/PageProbe.h"
#include "HUD/WebEngineTestMain.h"
#include "ZorvikBridge/SessionToken.h"
#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/notch/NotchDashboardView.h"
#include "ZorvikHUD/notch/NotchDashboardWindow.h"
#include "ZorvikHUD/notch/NotchHoverGate.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikKit/ManualClock.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int loadWait = 20000;
const QPoint outside(100, 600);

// A card in the proposed state, which makes the panel open as soon as it is applied.
ActionCardSpec proposal()
{
    ActionCardSpec spec;
    spec.id = "c1";
    spec.app = "gmail";
    spec.title = "Send the weekly report to Dana";
    spec.fields = {};
    spec.state = ActionCardState::proposed;
    spec.pill = "Waiting for you";
    return spec;
}

// The picture of the whole screen, kept next to the test's build folder for people to look at.
QImage grabScreen(const QString& name)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window id 0 means the whole screen. Without a screen the image is null, which the caller has
    // to check; the result of saving is ignored, so a folder that can't be written fails no test.
    const QImage image = screen ? screen->grabWindow(0).toImage() : QImage();
    const QString folder = QStringLiteral(ZORVIK_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    image.save(folder + u'/' + name);
    return image;
}

// Leaves some room for blending: each channel may reach 39 of 255, so (30, 30, 30) passes and (40,
// 0, 0) does not.
bool isDark(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

} // namespace

// The notch dashboard on the headless desktop: shown, pictured, and hosting the brain's settings screen
// served by the stand-in brain.
class NotchDashboardSessionTests : public QObject {
    Q_OBJECT

    StandInBrain brain;
    ManualClock clock;
    FakeScreens screens;
    FakePointerWatch pointer;
    FakePanelFocus focus;
    // Declared last of the objects it works with, so it goes before the fakes and the clock.
    std::unique_ptr<NotchDashboardController> dashboard;
    // One entry for each delivery from the page, itself a list of effects.
    QList<QList<QJsonObject>> effects;
    QStringList dismissed;

    QUrl base() const { return QUrl(brain.baseUrl()); }

    // Asks the controller to host the settings page and returns its answer: false when it refuses.
    // The handlers write to the fixture, and calling this twice in one test is allowed.
    bool host()
    {
        return dashboard->present(
            "settings", base(), [this](const QList<QJsonObject>& list) { effects.append(list); },
            [this](const QString& screen) { dismissed.append(screen); });
    }

    // Null while nothing is hosted. Fetch it anew for each use, since ending the hosting takes the
    // bridge and its page away.
    QWebEnginePage* hostedPage() const
    {
        return dashboard->screenBridge() ? dashboard->screenBridge()->webView()->page() : nullptr;
    }

    // Counts requests for the page itself and skips whatever else the page fetches. The count
    // starts from zero in each test because init clears the log.
    int settingsLoads()
    {
        int loads = 0;
        for (const QJsonObject& request : brain.requests())
            loads += request.value("path").toString() == "/screen/settings";
        return loads;
    }

private Q_SLOTS:
    // Runs once, before the first test. The token provider is static and shared by all bridges, so
    // it is set before any page can load.
    void initTestCase()
    {
        QVERIFY(brain.start());
        ScreenBridge::setTokenProvider([] { return SessionToken::value(); });
    }

    void init()
    {
        QScreen* desktop = QGuiApplication::primaryScreen();
        QVERIFY(desktop);
        // The fake display copies the real screen, so that the window lands where the grabs look.
        // The fixed numbers in the tests assume 1280 by 800.
        screens.displays = {FakeScreens::plain(desktop->geometry())};
        screens.mainIndex = 0;
        screens.pointer = outside;
        effects.clear();
        dismissed.clear();
        brain.clearRequests();
        // The focus fake outlives each test, so its counters are reset for the exact counts below.
        focus.takes = 0;
        focus.givenBack = 0;
        dashboard = std::make_unique<NotchDashboardController>(screens, pointer, focus, clock);
    }

    void cleanup() { dashboard.reset(); }

    void theDashboardIsOnScreen()
    {
        dashboard->present();
        QVERIFY(QTest::qWaitForWindowExposed(dashboard->window()));
        QTest::qWait(100); // let the compositor put the band on screen
        const QImage collapsed = grabScreen("notch-dashboard-collapsed.png");
        QVERIFY(!collapsed.isNull());
        // The black band hangs at the top centre; beside it the desktop shows through.
        QVERIFY(isDark(collapsed.pixel(640, 16)));

        dashboard->onCardDecision = [](const QString&, bool) {};
        // State and card arrive with no pointer near, so it is the decision alone that opens the
        // panel.
        dashboard->set(HUD::State::listening);
        dashboard->apply({proposal()});
        QVERIFY(dashboard->view()->isExpanded());
        QTest::qWait(600); // the panel's growth and fades
        const QImage open = grabScreen("notch-dashboard-decision.png");
        // A row 600 wide around x = 640 starts at 340, so x = 350 is 10 points inside its left
        // edge.
        QVERIFY(isDark(open.pixel(640 - 290, 3))); // the notch row spans 600 points
        // The notch row, 32, with 350 of card area below it.
        QCOMPARE(dashboard->view()->interactiveRect().size(), QSizeF(600, 32 + 350));
    }

    void hostingTheSettingsScreen()
    {
        QVERIFY(host());
        QVERIFY(dashboard->isHosting("settings"));
        // The notch row and the page take 32 + 620 = 652 of the 664, against a window of 470 when
        // no screen is hosted.
        QCOMPARE(dashboard->window()->size(), QSize(660, 664)); // 800 high: the page's 620 under the notch row
        QCOMPARE(dashboard->view()->hostedContent(), std::optional<qreal>(620));
        // The hold keeps the panel open for the page wherever the pointer is.
        QVERIFY(dashboard->gate()->isHeld());
        QVERIFY(dashboard->view()->isExpanded());
        QCOMPARE(dashboard->view()->screenSlot()->content(), dashboard->screenBridge()->webView());
        QCOMPARE(dashboard->view()->screenSlot()->desiredHeight(), 620.0);
        QCOMPARE(focus.holder.data(), dashboard->window());

        // The load is asynchronous; the title shows that the page has arrived, and the checks
        // after it rely on that.
        QTRY_COMPARE_WITH_TIMEOUT(
            PageProbe::run(hostedPage(), "document.title").value_or(QVariant()).toString(), "settings", loadWait);
        QCOMPARE(PageProbe::run(hostedPage(), "window.hostCloseAtFirstScript").value_or(QVariant()).toString(), "1");
        // The log was cleared in init, so the first request is this page load. It has to carry the
        // session token as a bearer header.
        const QJsonObject load = brain.requests().first();
        QCOMPARE(load.value("headers")["authorization"].toString(), "Bearer " + SessionToken::value());

        QTest::qWait(600);
        grabScreen("notch-dashboard-settings.png");

        // Presenting it again only brings the panel forward.
        const int takes = focus.takes;
        QVERIFY(host());
        // Compared with the count just before, so it doesn't matter how often the first hosting
        // took the keyboard.
        QCOMPARE(focus.takes, takes + 1);
        QCOMPARE(settingsLoads(), 1);

        // The page's effects reach the host; scripts and markup reach only the hosted screen.
        PageProbe::run(hostedPage(),
            "window.webkit.messageHandlers.halvo.postMessage({effects: [{kind: 'say', text: 'Saved.'}]}); 1");
        QTRY_COMPARE(effects.size(), 1);
        QCOMPARE(effects.first().first().value("text").toString(), "Saved.");
        dashboard->evaluate("window.marked = 'settings'", "settings");
        // Sent second on purpose: if it were not dropped, it would overwrite the mark of the first
        // script.
        dashboard->evaluate("window.marked = 'agent'", "agent");
        QTRY_COMPARE(PageProbe::run(hostedPage(), "window.marked").value_or(QVariant()).toString(), "settings");
    }

    // Sends Escape the way a user would, through the widget that takes the page's keys, and checks
    // that the controller ends the hosting, reports it once and gives the keyboard back.
    void escapeEndsTheHosting()
    {
        QVERIFY(host());
        QWebEngineView* web = dashboard->screenBridge()->webView();
        QTRY_COMPARE_WITH_TIMEOUT(
            PageProbe::run(hostedPage(), "document.title").value_or(QVariant()).toString(), "settings", loadWait);
        dashboard->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dashboard->window()));
        PageProbe::run(hostedPage(),
            "window.keys = []; document.addEventListener('keydown', function (e) { window.keys.push(e.key); }); 1");
        web->setFocus();
        // A web view passes its keyboard focus to an inner widget, so key events have to be sent
        // there.
        QWidget* input = web->focusProxy();
        QVERIFY(input);
        // An ordinary key must reach the page first. That proves the route, so the Escape after it
        // is known to have been caught on the way and not lost.
        QTest::keyClick(input, Qt::Key_A);
        QTRY_COMPARE(PageProbe::run(hostedPage(), "window.keys.join(',')").value_or(QVariant()).toString(), "a");

        QTest::keyClick(input, Qt::Key_Escape);
        QCOMPARE(dismissed, QStringList {"settings"});
        QVERIFY(!dashboard->isHosting("settings"));
        QCOMPARE(dashboard->screenBridge(), nullptr);
        QCOMPARE(dashboard->view()->hostedContent(), std::nullopt);
        QCOMPARE(focus.givenBack, 1); // the pointer was elsewhere
        QVERIFY(!dashboard->gate()->isHeld());

        // The window shrinks back a moment later.
        QCOMPARE(dashboard->window()->size(), QSize(660, 664));
        // The shrink waits on the controller's clock, so without this step the window would stay
        // at 664 for good.
        clock.advance(350ms);
        QCOMPARE(dashboard->window()->size(), QSize(660, 470));

        // Dismissing again, or another screen, does nothing more.
        dashboard->dismiss("settings");
        QCOMPARE(dismissed.size(), 1);
    }

    // Dismissing leaves a shrink due after 350 ms. Hosting again at 200 ms has to call it off; the
    // further second goes well past that moment, and a leftover shrink would cut the new page
    // short.
    void hostingAgainSoonKeepsTheWindowTall()
    {
        QVERIFY(host());
        screens.pointer = QPoint(640, 100); // over the panel
        pointer.move();
        dashboard->dismiss("settings");
        QCOMPARE(focus.givenBack, 0); // the pointer is over the panel: the keyboard stays
        clock.advance(200ms);
        QVERIFY(host());
        clock.advance(1s);
        QCOMPARE(dashboard->window()->size(), QSize(660, 664));
        // At least one, since the first hosting may end before its request is sent.
        QTRY_VERIFY_WITH_TIMEOUT(settingsLoads() >= 1, loadWait);
    }

    // Without a display nothing could show the page: hosting says no, and the screens host opens a window.
    void hostingWithoutADisplay()
    {
        screens.displays.clear();
        screens.mainIndex.reset();
        QVERIFY(!host());
        QCOMPARE(dashboard->window(), nullptr);
        QVERIFY(!dashboard->isHosting("settings"));
        QCOMPARE(dashboard->screenBridge(), nullptr);
        // A stray load would arrive through the event loop, so it gets real time to show up before
        // the count is taken as zero.
        QTest::qWait(300);
        QCOMPARE(settingsLoads(), 0);
    }

    // Deleting the web view may need a turn of the event loop, so its end is polled for. The
    // dismissal handler must stay silent, or the host would take shutdown for the user closing the
    // screen.
    void teardownStopsTheHostedPage()
    {
        QVERIFY(host());
        QPointer<QWebEngineView> web = dashboard->screenBridge()->webView();
        dashboard->invalidate();
        QTRY_VERIFY(web.isNull());
        QVERIFY(dismissed.isEmpty()); // teardown is no dismissal
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(NotchDashboardSessionTests)
#include "NotchDashboardSessionTests.moc"
