// SPDX-License-Identifier: Apache-2.0

#include "HUD/PageProbe.h"

#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

// Makes asynchronous page calls look synchronous by running a local event loop until the result or
// the timeout comes. The text, position and focus queries go through `run`; the click and key
// helpers first ask the page about the element, then send the input to the view. Other events are
// handled during the wait, so a page can change between two calls.
std::optional<QVariant> PageProbe::run(QWebEnginePage* page, const QString& script, int timeoutMs)
{
    // The callback can arrive after a timeout, when this call is over. The shared result keeps its
    // target alive, and the guarded pointer keeps it from quitting a destroyed loop.
    auto result = std::make_shared<std::optional<QVariant>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page->runJavaScript(script, [result, waiting](const QVariant& value) {
        *result = value;
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // Had the callback already run, its quit would have been lost and the loop would wait out the
    // whole timeout.
    if (!result->has_value())
        loop.exec();
    // Empty means timeout; a script that returns undefined still gives a filled optional, holding
    // an invalid QVariant.
    return *result;
}

bool PageProbe::waitForLoad(QWebEnginePage* page, int timeoutMs)
{
    // Only a load that finishes after this point is noticed. The signal's success flag is not
    // read, so a failed load also ends the wait with true.
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    return finished.wait(timeoutMs);
}

QString PageProbe::bodyText(QWebEnginePage* page)
{
    return run(page, QStringLiteral("document.body ? document.body.innerText : ''")).value_or(QVariant()).toString();
}

namespace {

std::optional<QPoint> middleOf(QWebEnginePage* page, const QString& id)
{
    const QVariantList box = PageProbe::run(page,
        QStringLiteral("(function () { var e = document.getElementById(%1); if (!e) return [];"
                       " var r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .arg(QStringLiteral("'") + id + QStringLiteral("'")))
                                 .value_or(QVariant())
                                 .toList();
    // A missing element gives an empty list and a timeout an invalid value; both end up here as no
    // position.
    if (box.size() != 2)
        return std::nullopt;
    return QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
}

} // namespace

bool PageProbe::userClick(QWebEngineView* view, const QString& id)
{
    const std::optional<QPoint> point = middleOf(view->page(), id);
    if (!point || !view->focusProxy())
        return false;
    // The view hands its input to its focus proxy, the widget that takes the page's events, so the
    // click goes there.
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, *point);
    return true;
}

bool PageProbe::userKey(QWebEngineView* view, const QString& id, Qt::Key key)
{
    const QVariant focused = run(view->page(),
        QStringLiteral("(function () { var e = document.getElementById('%1'); if (!e) return false; e.focus();"
                       " return document.activeElement === e; })()")
            .arg(id))
                                 .value_or(QVariant());
    // The script compares the active element after focusing, so an element that can't take focus
    // gives false and no key is sent.
    if (!focused.toBool() || !view->focusProxy())
        return false;
    QTest::keyClick(view->focusProxy(), key);
    return true;
}
