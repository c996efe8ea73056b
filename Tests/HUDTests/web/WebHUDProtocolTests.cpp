// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/web/WebHUDProtocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Message = WebHUDProtocol::Message;
using Layout = WebHUDProtocol::Layout;
using Stage = WebHUDProtocol::Stage;

// Qt Test carries table cells as metatypes, and an optional is a type of its own, declared
// separately from what it holds.
Q_DECLARE_METATYPE(std::optional<Message>)
Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(std::optional<QByteArray>)
Q_DECLARE_METATYPE(std::optional<QSizeF>)
Q_DECLARE_METATYPE(std::optional<Stage>)
Q_DECLARE_METATYPE(QList<NotchDisplayGeometry>)

namespace {

// The page sends its messages as a text that contains JSON, so the rows wrap the JSON in a string
// value instead of parsing it.
QJsonValue text(const char* json)
{
    return QJsonValue(QString::fromUtf8(json));
}

// Parts left out stay empty, so a row for one kind also expects the parts of the other kinds to be
// unset.
Message message(Message::Kind kind, QString text = {}, QSizeF size = {}, QUrl url = {})
{
    return {kind, std::move(text), size, std::move(url)};
}

} // namespace

// Covers both directions between the application and the web display, and the geometry around it:
// scripts sent to the page, messages and layouts read from it, and the sizes and hover areas
// worked out from those. Each function under test gets all it needs as arguments, so the cases
// share no state and need no page.
class WebHUDProtocolTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each script starts with a check for window.halvo, so it does nothing when run before the
    // page has defined it. The activity, agent and connect scripts also check for the function
    // itself, so a page that lacks it is not broken by the call.
    void scripts()
    {
        using namespace WebHUDProtocol;
        QCOMPARE(stateScript(HUD::State::thinking), "window.halvo && window.halvo.setState('thinking')");
        QCOMPARE(restScript(), "window.halvo && window.halvo.setState('idle')");
        // The text becomes a double-quoted literal: inner double quotes and the line break are
        // escaped, while the apostrophe can stay as it is. Without this, a quote in the transcript
        // would end the literal early.
        QCOMPARE(transcriptScript("it's \"here\"\nnow"),
            "window.halvo && window.halvo.setTranscript(\"it's \\\"here\\\"\\nnow\")");
        QCOMPARE(activityScript("Reading mail"),
            "window.halvo && window.halvo.setActivity && window.halvo.setActivity(\"Reading mail\")");
        // Levels are limited to the range 0 to 1, so 2 becomes 1.0 and -1 becomes 0.0.
        QCOMPARE(levelScript(2), "window.halvo && window.halvo.setLevel(1.0)");
        QCOMPARE(levelScript(-1), "window.halvo && window.halvo.setLevel(0.0)");
        QCOMPARE(levelScript(0.25), "window.halvo && window.halvo.setLevel(0.25)");
        QCOMPARE(dockedScript(true), "window.halvo && window.halvo.setDocked(true)");
        QCOMPARE(nativeScript(), "window.halvo && window.halvo.setNative(true)");
        // Fractions are cut off, not rounded up: 200.9 gives 200 and 600.5 gives 600.
        QCOMPARE(
            layoutScript(QSizeF(200.9, 32), 600, 600.5), "window.halvo && window.halvo.setLayout(200, 32, 600, 600)");
        // A huge size is capped at 9007199254740991, which is 2^53 - 1, the largest integer
        // JavaScript counts exactly.
        QCOMPARE(layoutScript(QSizeF(1e300, 32), 0, 0),
            "window.halvo && window.halvo.setLayout(9007199254740991, 32, 0, 0)");
        QCOMPARE(hoverScript(false), "window.halvo && window.halvo.setHover(false)");
        // The steps go over as a JSON list in their given order, each pair turned into an object
        // with an id and a title.
        QCOMPARE(agentPlanScript("Book it", {{"s1", "Find"}, {"s2", "Pay"}}),
            "window.halvo && window.halvo.agentPlan && window.halvo.agentPlan(\"Book it\","
            "[{\"id\":\"s1\",\"title\":\"Find\"},{\"id\":\"s2\",\"title\":\"Pay\"}])");
        QCOMPARE(agentStepStartScript("s1"),
            "window.halvo && window.halvo.agentStepStart && window.halvo.agentStepStart(\"s1\")");
        QCOMPARE(agentStepResultScript("s1", false),
            "window.halvo && window.halvo.agentStepResult && window.halvo.agentStepResult(\"s1\",false)");
        QCOMPARE(agentDoneScript(true, "Booked"),
            "window.halvo && window.halvo.agentDone && window.halvo.agentDone(true,\"Booked\")");
        QCOMPARE(askConnectScript("Gmail", "https://example.com/ok"),
            "window.halvo && window.halvo.askConnect && window.halvo.askConnect(\"Gmail\",\"https://example.com/ok\")");
        // Any scheme but https in these rows gives no script at all, so the caller has to handle
        // an empty result.
        QCOMPARE(askConnectScript("Gmail", "http://example.com/ok"), std::nullopt);
        QCOMPARE(askConnectScript("Gmail", "javascript:alert(1)"), std::nullopt);
    }

    void messages_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<std::optional<Message>>("expected");
        const std::optional<Message> none;
        using Kind = Message::Kind;

        QTest::newRow("talk") << text("{\"method\":\"toggle_listen\",\"args\":[]}")
                              << std::optional(message(Kind::talk));
        // A method that takes no arguments may leave out the list.
        QTest::newRow("talk without args")
            << text("{\"method\":\"toggle_listen\"}") << std::optional(message(Kind::talk));
        QTest::newRow("submit") << text("{\"method\":\"submit_text\",\"args\":[\"what's next\"]}")
                                << std::optional(message(Kind::submit, "what's next"));
        QTest::newRow("submit empty") << text("{\"method\":\"submit_text\",\"args\":[\"\"]}") << none;
        QTest::newRow("submit a number") << text("{\"method\":\"submit_text\",\"args\":[4]}") << none;
        // For submit_text the list is required, and its first entry must be a text that is not
        // empty. A plain text in place of the list is not taken as the argument.
        QTest::newRow("submit with args not a list") << text("{\"method\":\"submit_text\",\"args\":\"hi\"}") << none;
        QTest::newRow("resize") << text("{\"method\":\"resize_to\",\"args\":[480,300.5]}")
                                << std::optional(message(Kind::resize, {}, QSizeF(480, 300.5)));
        // A resize needs two numbers above zero. Zero, the text "480" or a single number drops the
        // message, while a fraction such as 300.5 is kept.
        QTest::newRow("resize with zero width") << text("{\"method\":\"resize_to\",\"args\":[0,300]}") << none;
        QTest::newRow("resize with text") << text("{\"method\":\"resize_to\",\"args\":[\"480\",300]}") << none;
        QTest::newRow("resize short") << text("{\"method\":\"resize_to\",\"args\":[480]}") << none;
        // The methods that open something share one kind and are told apart by the method name
        // carried as the text. Their arguments are ignored, as the next row shows.
        QTest::newRow("settings") << text("{\"method\":\"open_settings\"}")
                                  << std::optional(message(Kind::open, "open_settings"));
        QTest::newRow("connections") << text("{\"method\":\"open_connections\",\"args\":[1]}")
                                     << std::optional(message(Kind::open, "open_connections"));
        QTest::newRow("dock") << text("{\"method\":\"toggle_dock_cursor\"}")
                              << std::optional(message(Kind::open, "toggle_dock_cursor"));
        QTest::newRow("connect") << text("{\"method\":\"open_connect\",\"args\":[\"https://example.com/a?b=1\"]}")
                                 << std::optional(
                                        message(Kind::openConnect, {}, {}, QUrl("https://example.com/a?b=1")));
        QTest::newRow("connect over http")
            << text("{\"method\":\"open_connect\",\"args\":[\"http://example.com/\"]}") << none;
        QTest::newRow("connect, not an address")
            << text("{\"method\":\"open_connect\",\"args\":[\"https://exa mple\"]}") << none;
        QTest::newRow("connect without host") << text("{\"method\":\"open_connect\",\"args\":[\"https://\"]}") << none;
        // A method that is not known is dropped, not passed on by name as the open methods are.
        QTest::newRow("unknown method") << text("{\"method\":\"rm_rf\",\"args\":[]}") << none;
        QTest::newRow("method not text") << text("{\"method\":5}") << none;
        QTest::newRow("no method") << text("{\"args\":[]}") << none;
        QTest::newRow("not json") << text("toggle_listen") << none;
        QTest::newRow("json list") << text("[\"toggle_listen\"]") << none;
        // The same content that works as a text is refused as an object, because the body itself
        // must be a string.
        QTest::newRow("an object, not a text") << QJsonValue(QJsonObject {{"method", "toggle_listen"}}) << none;
        QTest::newRow("a number") << QJsonValue(3) << none;
        QTest::newRow("null") << QJsonValue() << none;
    }

    void messages()
    {
        QFETCH(QJsonValue, body);
        QFETCH(std::optional<Message>, expected);
        QCOMPARE(WebHUDProtocol::readMessage(body), expected);
    }

    void hugeMessagesAreReadOrDropped()
    {
        // A long question must come through whole; its length is compared so that a silent cut
        // would show.
        const QString question(1'000'000, 'q');
        const QJsonObject object {{"method", "submit_text"}, {"args", QJsonArray {question}}};
        const QJsonValue body(QString::fromUtf8(QJsonDocument(object).toJson()));
        QCOMPARE(WebHUDProtocol::readMessage(body)->text.size(), question.size());
        // The second brace already breaks the JSON, since an object's key must be a string, so a
        // million of them must end in an empty result.
        QCOMPARE(WebHUDProtocol::readMessage(QJsonValue(QString(1'000'000, '{'))), std::nullopt);
    }

    void layouts_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("body");
        QTest::addColumn<Layout>("layout");

        // No answer, an answer that is not JSON and a list instead of an object all give the empty
        // layout, so callers have one case to handle.
        QTest::newRow("no answer") << std::optional<QByteArray>() << Layout {};
        QTest::newRow("not json") << std::optional<QByteArray>("<html>") << Layout {};
        QTest::newRow("a list") << std::optional<QByteArray>("[[1,2]]") << Layout {};
        QTest::newRow("all three") << std::optional<QByteArray>(
            "{\"notch\":[180,38],\"bar\":[340,34],\"panel\":[600,700]}")
                                   << Layout {QSizeF(180, 38), QSizeF(340, 34), QSizeF(600, 700)};
        // The third number and the unknown key are ignored. Parts that are not given stay unset,
        // not zero, which lets stageFor tell them from measured ones.
        QTest::newRow("extra entries") << std::optional<QByteArray>("{\"panel\":[600,700,1],\"x\":2}")
                                       << Layout {std::nullopt, std::nullopt, QSizeF(600, 700)};
        // Each entry fails in its own way: a zero width, a text in place of a number, and a
        // missing height.
        QTest::newRow("malformed") << std::optional<QByteArray>(
            "{\"notch\":[0,38],\"bar\":[\"340\",34],\"panel\":[600]}")
                                   << Layout {};
        QTest::newRow("negative") << std::optional<QByteArray>("{\"panel\":[-600,700]}") << Layout {};
    }

    void layouts()
    {
        QFETCH(std::optional<QByteArray>, body);
        QFETCH(Layout, layout);
        QCOMPARE(WebHUDProtocol::readLayout(body), layout);
    }

    void stages()
    {
        using WebHUDProtocol::stageFor;
        // Only a panel: the bar takes its width and the notch's height; no notch measured: 200 × 32.
        QCOMPARE(stageFor(Layout {std::nullopt, std::nullopt, QSizeF(600, 700)}, std::nullopt),
            (Stage {QSizeF(600, 32), QSizeF(600, 700), QSizeF(200, 32)}));
        // With nothing from the page, the panel falls back to 501 × 620. The bar then takes the
        // panel's width and the measured notch's height, giving 501 × 38.
        QCOMPARE(stageFor(Layout {}, QSizeF(180, 38)), (Stage {QSizeF(501, 38), QSizeF(501, 620), QSizeF(180, 38)}));
        // A notch given in the layout wins over the measured one, so 150 × 30 is used and not 180
        // × 38. The bar keeps its own size even though the panel is the default one.
        QCOMPARE(stageFor(Layout {QSizeF(150, 30), QSizeF(340, 34), std::nullopt}, QSizeF(180, 38)),
            (Stage {QSizeF(340, 34), QSizeF(501, 620), QSizeF(150, 30)}));
    }

    void measuredNotches_data()
    {
        QTest::addColumn<QList<NotchDisplayGeometry>>("displays");
        QTest::addColumn<std::optional<QSizeF>>("notch");

        const QRectF frame(0, 0, 1512, 982);
        // A height of 0 means that this display has no notch.
        QTest::newRow("none") << QList<NotchDisplayGeometry> {{frame, 0, std::nullopt, std::nullopt}}
                              << std::optional<QSizeF>();
        // The first display is passed over because its height is 0, although it has both edges.
        // The second gives the width as the distance between the edges: 846 - 666 = 180.
        QTest::newRow("housing") << QList<NotchDisplayGeometry> {{frame, 0, 1.0, 2.0}, {frame, 38, 666.0, 846.0}}
                                 << std::optional(QSizeF(180, 38));
        // The edges are just 60 apart, and the width is raised to 120.
        QTest::newRow("narrow housing") << QList<NotchDisplayGeometry> {{frame, 38, 700.0, 760.0}}
                                        << std::optional(QSizeF(120, 38));
        // With one edge missing the width cannot be worked out, so 200 is used, while the height
        // of 24 is kept.
        QTest::newRow("strips missing") << QList<NotchDisplayGeometry> {{frame, 24, std::nullopt, 800.0}}
                                        << std::optional(QSizeF(200, 24));
    }

    void measuredNotches()
    {
        QFETCH(QList<NotchDisplayGeometry>, displays);
        QFETCH(std::optional<QSizeF>, notch);
        QCOMPARE(WebHUDProtocol::measuredNotch(displays), notch);
    }

    // Regions are centred in a display 1280 wide and start at its top edge. Their height is that
    // of the shown part plus 14. While hovering they grow by 22 on each side, so the pointer has
    // to move further out to leave than it did to enter.
    void hoverRegions_data()
    {
        QTest::addColumn<std::optional<Stage>>("stage");
        QTest::addColumn<std::optional<QSizeF>>("visible");
        QTest::addColumn<bool>("hovering");
        QTest::addColumn<QRectF>("region");

        const Stage stage {QSizeF(340, 34), QSizeF(600, 700), QSizeF(200, 32)};
        const std::optional<QSizeF> none;
        // Without a stage the bar counts as 320 × 32: x is (1280 - 320) / 2 = 480 and the height
        // is 32 + 14 = 46.
        QTest::newRow("bar, layout unknown") << std::optional<Stage>() << none << false << QRectF(480, 0, 320, 46);
        // The panel defaults to 501 × 620 here, as in stageFor. Centred, it starts at 389.5, and
        // the half pixel is kept.
        QTest::newRow("panel, layout unknown, hovered")
            << std::optional<Stage>() << none << true << QRectF(389.5 - 22, -22, 501 + 44, 634 + 44);
        QTest::newRow("bar") << std::optional(stage) << none << false << QRectF(470, 0, 340, 48);
        // Hovering switches from the bar to the panel: 600 wide from x = 340, and 700 + 14 = 714
        // high, before the 22 are added around it.
        QTest::newRow("panel hovered") << std::optional(stage) << none << true
                                       << QRectF(340 - 22, -22, 600 + 44, 714 + 44);
        // A size reported by the page takes the place of the bar's: 480 wide gives x = 400, and
        // 120 + 14 = 134.
        QTest::newRow("reported size") << std::optional(stage) << std::optional(QSizeF(480, 120)) << false
                                       << QRectF(400, 0, 480, 134);
        // A reported size smaller than the bar is raised to the bar's 340 × 34. It also replaces
        // the panel's size while hovering, so the region stays small and only the 22 are added.
        QTest::newRow("reported size below the bar") << std::optional(stage) << std::optional(QSizeF(100, 10)) << true
                                                     << QRectF(470 - 22, -22, 340 + 44, 48 + 44);
    }

    void hoverRegions()
    {
        QFETCH(std::optional<Stage>, stage);
        QFETCH(std::optional<QSizeF>, visible);
        QFETCH(bool, hovering);
        QFETCH(QRectF, region);
        QCOMPARE(WebHUDProtocol::hoverRegion(QRectF(0, 0, 1280, 800), stage, visible, hovering), region);
    }
};

// The functions under test work on values alone, so no GUI application is started.
QTEST_GUILESS_MAIN(WebHUDProtocolTests)
#include "WebHUDProtocolTests.moc"
