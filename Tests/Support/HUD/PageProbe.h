// SPDX-License-Identifier: Apache-2.0

#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class QWebEnginePage;
class QWebEngineView;

// Reads values out of a page in a test: runs a script and waits (on the event loop) for its result.
namespace PageProbe {

// The script's result, or nothing when none came within the wait.
std::optional<QVariant> run(QWebEnginePage* page, const QString& script, int timeoutMs = 10000);
// Waits until the page has finished a load (true) or the wait ran out.
bool waitForLoad(QWebEnginePage* page, int timeoutMs = 20000);
// The text of the page's body ("" when it has none yet).
QString bodyText(QWebEnginePage* page);
// A click of the user on the middle of the element with that id, delivered to the view as the window system
// delivers a real one; false when the page has no such element.
bool userClick(QWebEngineView* view, const QString& id);
// The user presses a key with that element focused.
bool userKey(QWebEngineView* view, const QString& id, Qt::Key key);

} // namespace PageProbe
