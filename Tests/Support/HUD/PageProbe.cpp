#include "HUD/PageProbe.h"

#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>

#include <memory>

std::optional<QVariant> PageProbe::run(QWebEnginePage* page, const QString& script, int timeoutMs)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    page->runJavaScript(script, [result, waiting](const QVariant& value) {
        *result = value;
        if (waiting)
            waiting->quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!result->has_value())
        loop.exec();
    return *result;
}

bool PageProbe::waitForLoad(QWebEnginePage* page, int timeoutMs)
{
    QSignalSpy finished(page, &QWebEnginePage::loadFinished);
    return finished.wait(timeoutMs);
}

QString PageProbe::bodyText(QWebEnginePage* page)
{
    return run(page, QStringLiteral("document.body ? document.body.innerText : ''")).value_or(QVariant()).toString();
}
