#pragma once

#include <QString>
#include <QVariant>

#include <optional>

class QWebEnginePage;

// Reads values out of a page in a test: runs a script and waits (on the event loop) for its result.
namespace PageProbe {

// The script's result, or nothing when none came within the wait.
std::optional<QVariant> run(QWebEnginePage* page, const QString& script, int timeoutMs = 10000);
// Waits until the page has finished a load (true) or the wait ran out.
bool waitForLoad(QWebEnginePage* page, int timeoutMs = 20000);
// The text of the page's body ("" when it has none yet).
QString bodyText(QWebEnginePage* page);

} // namespace PageProbe
