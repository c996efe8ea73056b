// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "HUD/PageProbe.h"
#include "HUD/WebEngineTestMain.h"
#include "ZorvikHUD/HUDBrainClient.h"
#include "ZorvikHUD/HUDScreens.h"
#include "ZorvikHUD/PanelFocus.h"
#include "ZorvikHUD/PointerWatch.h"
#include "ZorvikHUD/cards/ActionCardView.h"
#include "ZorvikHUD/design/NotchScreenSlot.h"
#include "ZorvikHUD/design/PaddedAskCell.h"
#include "ZorvikHUD/native/CardSlotView.h"
#include "ZorvikHUD/native/NativeHUD.h"
#include "ZorvikHUD/native/SlimRowView.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikKit/ManualClock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>

using namespace std::chrono_literals;

namespace {

// A white window over the whole screen that counts the clicks it gets.
class Backdrop : public QWidget {
public:
    int clicks = 0;

    Backdrop()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAutoFillBackground(true);
        QPalette colors = palette();
        colors.setColor(QPalette::Window, Qt::white);
        setPalette(colors);
    }

protected:
    void mousePressEvent(QMouseEvent*) override { ++clicks; }
};

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

QColor screenPixel(QPoint at)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    return shot.pixelColor(at);
}

bool isDark(const QColor& color)
{
    return color.red() < 40 && color.green() < 40 && color.blue() < 40;
}

bool isWhite(const QColor& color)
{
    return color.red() > 230 && color.green() > 230 && color.blue() > 230;
}

} // namespace

// The native panel in the headless desktop session, against the stand-in brain over real sockets.
class NativePanelSessionTests : public QObject {
    Q_OBJECT

    StandInBrain brain {QStringLiteral("panel-token")};
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<HUDBrainClient> client;
    std::unique_ptr<NativeHUD> hud;
    std::unique_ptr<Backdrop> backdrop;

    QList<QJsonObject> requestsTo(const QString& path) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject& request : brain.requests()) {
            if (request["path"].toString() == path)
                found.append(request);
        }
        return found;
    }

    // A real click into the panel's ask field.
    bool clickAskField()
    {
        const QRect field = hud->view()->controlRow()->askField()->geometry().translated(
            hud->view()->controlRow()->mapTo(hud->view(), QPoint()) + hud->view()->pos());
        return xdotool({"mousemove", QString::number(field.center().x()), QString::number(field.center().y())})
            && xdotool({"click", "1"});
    }

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(brain.port())); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(brain.start());
        ScreenBridge::setTokenProvider([] { return QStringLiteral("panel-token"); });
    }

    void init()
    {
        brain.setScenario({});
        brain.clearRequests();
        backdrop = std::make_unique<Backdrop>();
        backdrop->setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop->show();
        QVERIFY(QTest::qWaitForWindowExposed(backdrop.get()));
        xdotool({"mousemove", "50", "700"});
        clock = std::make_unique<ManualClock>();
        client = std::make_unique<HUDBrainClient>();
        hud = std::make_unique<NativeHUD>(NativeHUD::Services {
            *clock, *client, HUDScreens::desktop(), PointerWatch::desktop(), PanelFocus::desktop()});
        hud->configure(brain.port());
    }

    void cleanup()
    {
        hud.reset();
        client.reset();
        clock.reset();
        backdrop.reset();
    }

    // The panel hangs from the top centre of the screen: black where its bar is, see-through elsewhere; it
    // takes no click until the pointer comes near.
    void panelOnScreen()
    {
        hud->show();
        QTRY_VERIFY(hud->layoutArrived());
        QVERIFY(QTest::qWaitForWindowExposed(hud->view()));
        QCOMPARE(hud->view()->geometry(), QRect(390, 0, 501, 620));
        QCOMPARE(requestsTo("/layout").value(0)["headers"].toObject()["authorization"].toString(),
            QStringLiteral("Bearer panel-token"));
        QTRY_VERIFY(isDark(screenPixel({640, 18})));
        QVERIFY(isWhite(screenPixel({640, 300})));
        QVERIFY(isWhite(screenPixel({400, 18}))); // beside the 440-point bar

        QVERIFY(xdotool({"mousemove", "640", "300", "click", "1"}));
        QTRY_COMPARE(backdrop->clicks, 1); // through the panel to the window beneath
        QVERIFY(hud->ignoresMouseEvents());
    }

    void hoverOpensThePanel()
    {
        int talks = 0;
        hud->setOnTalk([&] { ++talks; });
        hud->show();
        QTRY_VERIFY(hud->layoutArrived());
        QVERIFY(QTest::qWaitForWindowExposed(hud->view()));
        QVERIFY(xdotool({"mousemove", "640", "20"}));
        QTRY_VERIFY(hud->isHoveringPanel());
        QVERIFY(!hud->ignoresMouseEvents());
        QCOMPARE(hud->view()->stage(), NativeHUDView::Stage::slim);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_COMPARE(talks, 1);
        QCOMPARE(backdrop->clicks, 0);
        QTRY_VERIFY(isDark(screenPixel({640, 60}))); // the control row's body

        // A click into the ask field gives the panel the keyboard; a typed question goes out trimmed.
        QStringList asked;
        hud->setOnSubmit([&](const QString& text) { asked.append(text); });
        QVERIFY(clickAskField());
        QTRY_VERIFY(hud->view()->isActiveWindow());
        QVERIFY(xdotool({"type", "--delay", "20", "  what's next "}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_COMPARE(asked, QStringList {"what's next"});

        QVERIFY(xdotool({"mousemove", "640", "500"}));
        QTRY_VERIFY(!hud->isHoveringPanel());
        QVERIFY(hud->ignoresMouseEvents());
        QTRY_VERIFY(!hud->view()->isActiveWindow()); // the keyboard went back
    }

    // While the ask field holds the keyboard, the pointer leaving the panel does not send the user's typing
    // back to the application beneath; once the question is sent, the keyboard goes back.
    void theAskFieldKeepsTheKeyboard()
    {
        QStringList asked;
        hud->setOnSubmit([&](const QString& text) { asked.append(text); });
        hud->show();
        QTRY_VERIFY(hud->layoutArrived());
        QVERIFY(QTest::qWaitForWindowExposed(hud->view()));
        QVERIFY(xdotool({"mousemove", "640", "20"}));
        QTRY_VERIFY(hud->isHoveringPanel());
        QVERIFY(clickAskField());
        QTRY_VERIFY(hud->view()->isActiveWindow());

        // The pointer leaves: the panel stays open with the keyboard.
        QVERIFY(xdotool({"mousemove", "640", "500"}));
        QTest::qWait(300);
        QVERIFY(hud->isHoveringPanel());
        QVERIFY(hud->view()->isActiveWindow());
        QVERIFY(xdotool({"type", "--delay", "20", "still mine"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_COMPARE(asked, QStringList {"still mine"});

        // The question is sent: the next move of the pointer lets the panel and the keyboard go.
        QVERIFY(xdotool({"mousemove", "640", "520"}));
        QTRY_VERIFY(!hud->isHoveringPanel());
        QTRY_VERIFY(!hud->view()->isActiveWindow());
    }

    // Cards over the wire: the poll reads them, the slot shows them, a decision reaches the brain.
    void cardsAndDecisions()
    {
        const QJsonObject card {{"id", "c1"}, {"title", "Send the draft"}, {"state", "proposed"}, {"app", "gmail"}};
        brain.setRoute(
            QStringLiteral("GET /cards"), QJsonObject {{"json", QJsonObject {{"cards", QJsonArray {card}}}}});
        QList<ActionCardSpec> delivered;
        hud->setOnCards([&](const QList<ActionCardSpec>& cards) { delivered = cards; });
        hud->show();
        clock->advance(700ms);
        QTRY_COMPARE(delivered.size(), 1);
        QVERIFY(hud->view()->cards()->action());
        QCOMPARE(hud->view()->cards()->action()->spec().title, QStringLiteral("Send the draft"));
        QCOMPARE(hud->view()->stage(), NativeHUDView::Stage::cards);
        QCOMPARE(requestsTo("/cards").value(0)["headers"].toObject()["authorization"].toString(),
            QStringLiteral("Bearer panel-token"));

        std::atomic<int> result {-1};
        hud->decide(QStringLiteral("c1"), true, [&](bool ok) { result = ok ? 1 : 0; });
        QTRY_COMPARE(result.load(), 1);
        const QJsonObject posted = requestsTo("/cards/decision").value(0);
        QCOMPARE(QJsonDocument::fromJson(posted["body"].toString().toUtf8()).object(),
            (QJsonObject {{"id", "c1"}, {"confirm", true}}));
        QCOMPARE(posted["headers"].toObject()["authorization"].toString(), QStringLiteral("Bearer panel-token"));
    }

    // Settings opens inside the panel, with the bearer, and Escape closes it.
    void hostingSettings()
    {
        QStringList dismissed;
        hud->show();
        QVERIFY(hud->present(
            QStringLiteral("settings"), base(), [](const QList<QJsonObject>&) {},
            [&](const QString& screen) { dismissed.append(screen); }));
        QVERIFY(hud->isHosting(QStringLiteral("settings")));
        QVERIFY(hud->escapeInstalled());
        QVERIFY(!hud->ignoresMouseEvents());
        QVERIFY(hud->view()->width() >= 640);
        QCOMPARE(hud->view()->stage(), NativeHUDView::Stage::screen);
        QTRY_VERIFY(!requestsTo("/screen/settings").isEmpty());
        QCOMPARE(requestsTo("/screen/settings")[0]["headers"].toObject()["authorization"].toString(),
            QStringLiteral("Bearer panel-token"));
        auto* page = hud->hostedBridge()->webView()->page();
        QTRY_COMPARE(PageProbe::bodyText(page).trimmed(), QStringLiteral("settings"));

        // Presenting again only brings the panel forward and keeps the first callbacks.
        QVERIFY(hud->present(QStringLiteral("settings"), base(), {}, [&](const QString&) { dismissed.append("x"); }));

        QTest::keyClick(hud->view(), Qt::Key_Escape);
        QCOMPARE(dismissed, QStringList {"settings"});
        QVERIFY(!hud->isHosting(QStringLiteral("settings")));
        QVERIFY(!hud->escapeInstalled());
        QCOMPARE(hud->view()->size(), QSize(501, 620));
        // Escape with nothing hosted goes on as usual.
        QTest::keyClick(hud->view(), Qt::Key_Escape);
        QCOMPARE(dismissed.size(), 1);
    }

    void hideWhileHostingDismissesFirst()
    {
        QStringList events;
        QVERIFY(hud->present(QStringLiteral("settings"), base(), {}, [&](const QString& screen) {
            events.append(QStringLiteral("dismissed ") + screen + (hud->view()->isVisible() ? " visible" : " hidden"));
        }));
        QVERIFY(hud->view()->isVisible()); // hosting builds the panel without a show
        hud->dismiss(QStringLiteral("agent")); // another name changes nothing
        QVERIFY(hud->isHosting(QStringLiteral("settings")));
        hud->hide();
        QCOMPARE(events, QStringList {"dismissed settings visible"});
        QVERIFY(!hud->view()->isVisible());
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(NativePanelSessionTests)
#include "NativePanelSessionTests.moc"
