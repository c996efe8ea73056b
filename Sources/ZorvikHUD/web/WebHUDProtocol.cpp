// SPDX-License-Identifier: Apache-2.0

#include "ZorvikHUD/web/WebHUDProtocol.h"

#include "ZorvikHUD/VoiceHUD.h"
#include "ZorvikHUD/screens/PageScript.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Turns HUD operations into scripts for the page, reads the page's messages and the brain's
// layout, and works out where the window and its hover region lie. It holds no state: each
// function depends only on its arguments and fixed defaults. Scripts are made either by bare,
// which joins ready-written text to a guarded call, or by pageCall, which passes JSON arguments
// through PageScript. What comes in is checked piece by piece, and a malformed message or size
// gives an empty optional, so that the caller can ignore it or fall back on a default.
const QString halvo = QStringLiteral("window.halvo");

QString pageCall(const QString& function, const QJsonArray& arguments)
{
    // Our own function names: always plain identifiers.
    return PageScript::call(halvo, function, PageScript::arguments(arguments)).value_or(QString());
}

// The guard makes the script do nothing while the page has no window.halvo: "setNative(true)"
// becomes "window.halvo && window.halvo.setNative(true)". The text is joined as it stands, so
// callers must have formatted their arguments as script literals.
QString bare(const QString& call)
{
    return QStringLiteral("window.halvo && window.halvo.") + call;
}

// An integer for the page, cut toward zero and kept inside what a page's integer can be.
qint64 whole(double value)
{
    constexpr double limit = 9007199254740991.0; // the largest integer a script number holds exactly
    // NaN would pass through the clamp, and converting it or an out-of-range double to an integer
    // is undefined, so both are dealt with before the cast. 185.9 gives 185, -3.7 gives -3, and
    // infinity gives the limit.
    if (std::isnan(value))
        return 0;
    return qint64(std::trunc(std::clamp(value, -limit, limit)));
}

// Reads a pair such as [200, 32] as 200 wide and 32 high. A missing key or a value that is no
// array reads as an empty array and gives nothing, as does a side that is zero or negative;
// entries past the second are ignored.
std::optional<QSizeF> sizeAt(const QJsonObject& layout, const QString& key)
{
    const QJsonArray pair = layout.value(key).toArray();
    if (pair.size() < 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble())
        return std::nullopt;
    const double width = pair.at(0).toDouble();
    const double height = pair.at(1).toDouble();
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    return QSizeF(width, height);
}

} // namespace

QString WebHUDProtocol::stateScript(HUD::State state)
{
    // The name goes between the quotes unescaped, so it must hold no quote or backslash.
    return bare(QStringLiteral("setState('") + HUD::name(state) + QStringLiteral("')"));
}

QString WebHUDProtocol::restScript()
{
    return stateScript(HUD::State::idle);
}

QString WebHUDProtocol::transcriptScript(const QString& text)
{
    return bare(QStringLiteral("setTranscript(") + PageScript::string(text) + u')');
}

QString WebHUDProtocol::activityScript(const QString& text)
{
    // Tests for the function as well as the object, so a page without setActivity ignores the call
    // instead of raising an error.
    return QStringLiteral("window.halvo && window.halvo.setActivity && window.halvo.setActivity(")
        + PageScript::string(text) + u')';
}

QString WebHUDProtocol::levelScript(double level)
{
    return bare(QStringLiteral("setLevel(") + PageScript::number(VoiceHUD::clampedLevel(level)) + u')');
}

QString WebHUDProtocol::dockedScript(bool docked)
{
    return bare(QStringLiteral("setDocked(") + (docked ? QStringLiteral("true") : QStringLiteral("false")) + u')');
}

QString WebHUDProtocol::nativeScript()
{
    return bare(QStringLiteral("setNative(true)"));
}

QString WebHUDProtocol::layoutScript(QSizeF notch, double barWidth, double panelWidth)
{
    return bare(QStringLiteral("setLayout(%1, %2, %3, %4)")
                    .arg(whole(notch.width()))
                    .arg(whole(notch.height()))
                    .arg(whole(barWidth))
                    .arg(whole(panelWidth)));
}

QString WebHUDProtocol::hoverScript(bool hovering)
{
    return bare(QStringLiteral("setHover(") + (hovering ? QStringLiteral("true") : QStringLiteral("false")) + u')');
}

QString WebHUDProtocol::agentPlanScript(const QString& request, const QList<AgentStep>& steps)
{
    QJsonArray list;
    for (const AgentStep& step : steps)
        list.append(QJsonObject {{QStringLiteral("id"), step.id}, {QStringLiteral("title"), step.title}});
    return pageCall(QStringLiteral("agentPlan"), {request, list});
}

QString WebHUDProtocol::agentStepStartScript(const QString& id)
{
    return pageCall(QStringLiteral("agentStepStart"), {id});
}

QString WebHUDProtocol::agentStepResultScript(const QString& id, bool ok)
{
    return pageCall(QStringLiteral("agentStepResult"), {id, ok});
}

QString WebHUDProtocol::agentDoneScript(bool ok, const QString& summary)
{
    return pageCall(QStringLiteral("agentDone"), {ok, summary});
}

std::optional<QString> WebHUDProtocol::askConnectScript(const QString& app, const QString& url)
{
    // The test is case-sensitive and refuses every other scheme, so the page is never handed such
    // an address to offer.
    if (!url.startsWith(QStringLiteral("https://")))
        return std::nullopt;
    return pageCall(QStringLiteral("askConnect"), {app, url});
}

// Expects a string holding JSON: {"method":"resize_to","args":[480,300]} gives a resize to 480 by
// 300. An unknown method or an unfit argument gives nothing. Reading past the end of args yields
// an undefined value, which fails the type tests, so the length needs no check of its own.
std::optional<WebHUDProtocol::Message> WebHUDProtocol::readMessage(const QJsonValue& body)
{
    if (!body.isString())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body.toString().toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue method = object.value(QStringLiteral("method"));
    if (!method.isString())
        return std::nullopt;
    const QString name = method.toString();
    const QJsonArray args = object.value(QStringLiteral("args")).toArray();

    Message message;
    if (name == u"toggle_listen") {
        message.kind = Message::Kind::talk;
    } else if (name == u"submit_text") {
        message.kind = Message::Kind::submit;
        message.text = args.at(0).toString();
        if (!args.at(0).isString() || message.text.isEmpty())
            return std::nullopt;
    } else if (name == u"resize_to") {
        message.kind = Message::Kind::resize;
        if (!args.at(0).isDouble() || !args.at(1).isDouble() || !(args.at(0).toDouble() > 0)
            || !(args.at(1).toDouble() > 0))
            return std::nullopt;
        message.size = QSizeF(args.at(0).toDouble(), args.at(1).toDouble());
    } else if (name == u"open_settings" || name == u"open_connections" || name == u"toggle_dock_cursor") {
        message.kind = Message::Kind::open;
        // One kind serves all three methods; the method's name travels as the text, so the
        // receiver can tell them apart.
        message.text = name;
    } else if (name == u"open_connect") {
        message.kind = Message::Kind::openConnect;
        const QString address = args.at(0).toString();
        message.url = QUrl(address, QUrl::StrictMode);
        // The prefix alone is not enough: the strict parse must succeed too, and an address with
        // no host is refused.
        if (!address.startsWith(QStringLiteral("https://")) || !message.url.isValid() || message.url.host().isEmpty())
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return message;
}

// Each size is read on its own, so one bad entry leaves the others in use. No body, or one that is
// not a JSON object, leaves all three empty.
WebHUDProtocol::Layout WebHUDProtocol::readLayout(const std::optional<QByteArray>& body)
{
    if (!body)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(*body);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    return {sizeAt(object, QStringLiteral("notch")), sizeAt(object, QStringLiteral("bar")),
        sizeAt(object, QStringLiteral("panel"))};
}

// The brain's sizes come first, then the measured notch, then the defaults. The bar is worked out
// last because it borrows the panel's width and the notch's height: a 500 by 600 panel with a 185
// by 32 notch and no bar given makes a bar of 500 by 32.
WebHUDProtocol::Stage WebHUDProtocol::stageFor(const Layout& layout, std::optional<QSizeF> measured)
{
    Stage stage;
    stage.panel = layout.panel.value_or(defaultPanel());
    stage.notch = layout.notch ? *layout.notch : measured.value_or(defaultNotch());
    stage.bar = QSizeF(layout.bar ? layout.bar->width() : stage.panel.width(),
        layout.bar ? layout.bar->height() : stage.notch.height());
    return stage;
}

// Takes the first display with a top safe area. Its notch is the gap between the two auxiliary
// areas: a left area ending at 663 and a right one starting at 849 give 186. A gap under 120
// counts as 120, and 200 stands when either edge is unknown.
std::optional<QSizeF> WebHUDProtocol::measuredNotch(const QList<NotchDisplayGeometry>& displays)
{
    for (const NotchDisplayGeometry& display : displays) {
        if (!(display.safeAreaTop > 0))
            continue;
        double width = 200;
        if (display.auxiliaryLeftMaxX && display.auxiliaryRightMinX)
            width = std::max(120.0, *display.auxiliaryRightMinX - *display.auxiliaryLeftMaxX);
        return QSizeF(width, display.safeAreaTop);
    }
    return std::nullopt;
}

// Centred on the display and flush with its top edge, in the display's own coordinates: 500 wide
// on a display from 0 to 1512 starts at 756 - 250 = 506.
QRectF WebHUDProtocol::windowFrame(const QRectF& display, QSizeF size)
{
    return QRectF(display.center().x() - size.width() / 2, display.top(), size.width(), size.height());
}

QRectF WebHUDProtocol::hoverRegion(
    const QRectF& display, const std::optional<Stage>& stage, std::optional<QSizeF> visibleSize, bool hovering)
{
    const QSizeF bar = stage ? stage->bar : defaultBar();
    // The size the page last reported wins; without one, the whole panel counts while hovering and
    // only the bar otherwise.
    const QSizeF visible = visibleSize ? *visibleSize : hovering ? (stage ? stage->panel : defaultPanel()) : bar;
    // With a 300 by 32 bar and nothing else on show the region is 320 by 46: the width is raised
    // to its minimum, and 32 + 14 just meets the minimum height.
    const QSizeF region(
        std::max({visible.width(), bar.width(), 320.0}), std::max({visible.height() + 14, bar.height() + 14, 46.0}));
    const QRectF frame = windowFrame(display, region);
    // The 22 extra on each side while hovering means the pointer must go further out to leave than
    // it came in to enter, which stops flicker at the edge.
    return hovering ? frame.adjusted(-22, -22, 22, 22) : frame;
}
