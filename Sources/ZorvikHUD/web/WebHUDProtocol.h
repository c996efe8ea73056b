// SPDX-License-Identifier: Apache-2.0

#pragma once

#include "ZorvikBridge/records/AgentStep.h"
#include "ZorvikHUD/HUD.h"
#include "ZorvikHUD/notch/NotchDisplayGeometry.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

// What the web HUD says to the brain's HUD page and reads from it: the scripts it sends (every value written
// as JSON), the messages the page posts, the page's layout answer, and the geometry derived from them. Pure;
// main thread or any.
namespace WebHUDProtocol {

// The window before the layout is known, and the bar's hover floor.
constexpr QSizeF defaultPanel()
{
    return {501, 620};
}
constexpr QSizeF defaultNotch()
{
    return {200, 32};
}
constexpr QSizeF defaultBar()
{
    return {320, 32};
}

QString stateScript(HUD::State state);
QString restScript();
QString transcriptScript(const QString& text);
QString activityScript(const QString& text);
// The level clamped into 0…1.
QString levelScript(double level);
QString dockedScript(bool docked);
QString nativeScript();
QString layoutScript(QSizeF notch, double barWidth, double panelWidth);
QString hoverScript(bool hovering);
QString agentPlanScript(const QString& request, const QList<AgentStep>& steps);
QString agentStepStartScript(const QString& id);
QString agentStepResultScript(const QString& id, bool ok);
QString agentDoneScript(bool ok, const QString& summary);
// Only for an https address; nothing otherwise.
std::optional<QString> askConnectScript(const QString& app, const QString& url);

// One message of the HUD page, as the application acts on it.
struct Message {
    enum class Kind { talk, submit, resize, open, openConnect };
    Kind kind = Kind::talk;
    QString text; // submit: the question; open: the control name
    QSizeF size; // resize
    QUrl url; // openConnect: an https address

    bool operator==(const Message&) const = default;
};
// A text holding a JSON object with a text "method" and an optional list "args"; nothing for anything else,
// for unknown methods and for arguments that do not fit the method.
std::optional<Message> readMessage(const QJsonValue& body);

// The brain's layout answer: each of "notch", "bar" and "panel" a list whose first two entries are positive
// numbers; anything else is left out.
struct Layout {
    std::optional<QSizeF> notch;
    std::optional<QSizeF> bar;
    std::optional<QSizeF> panel;

    bool operator==(const Layout&) const = default;
};
Layout readLayout(const std::optional<QByteArray>& body);

// The sizes the HUD uses once the layout is read: the bar and the panel, and the notch it tells the page.
struct Stage {
    QSizeF bar;
    QSizeF panel;
    QSizeF notch;

    bool operator==(const Stage&) const = default;
};
// With the notch measured on the desktop when the layout has none.
Stage stageFor(const Layout& layout, std::optional<QSizeF> measuredNotch);
// The first display with a top safe area: its inset high and as wide as the gap between its strips (at least
// 120), or 200 when a strip is missing; nothing without such a display.
std::optional<QSizeF> measuredNotch(const QList<NotchDisplayGeometry>& displays);

// The window's frame for a size: centred on the display, hanging from its top edge.
QRectF windowFrame(const QRectF& display, QSizeF size);
// Where the pointer counts as over the HUD: the visible part the page last reported (else the panel while
// hovering, the bar otherwise), at least the bar and 320 × 46 with 14 points below, grown by 22 points on
// every side while hovering.
QRectF hoverRegion(
    const QRectF& display, const std::optional<Stage>& stage, std::optional<QSizeF> visibleSize, bool hovering);

} // namespace WebHUDProtocol
