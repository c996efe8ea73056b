// SPDX-License-Identifier: Apache-2.0

#include "HUD/PageProbe.h"
#include "HUD/WebEngineTestMain.h"
#include "ZorvikHUD/dock/AgentDock.h"
#include "ZorvikHUD/native/NativeHUD.h"
#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikHUD/screens/WebEngineGraphics.h"
#include "ZorvikHUD/web/WebHUD.h"

#include <QFile>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

namespace {

constexpr int loadWait = 20000;

// The OpenGL driver's files mapped into this process: Mesa's drivers and the compiler its software renderer
// brings along.
QStringList graphicsDriverFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(maps unreadable)")};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (line.contains('/')
            && (path.endsWith(u"_dri.so") || path.contains(u"/libgallium") || path.contains(u"/libLLVM"))
            && !found.contains(path))
            found.append(path);
    }
    return found;
}

} // namespace

// The application starts as the executable does (ZORVIK_WEBENGINE_TEST_MAIN): the web engine's graphics wait for
// the first web view. The cases run in order in one process.
class WebEngineGraphicsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void whatTheApplicationMakesAtStartShowsNoPage()
    {
        // The displays and the dock the application makes at start, told the brain's port but not shown.
        NativeHUD nativeHUD;
        nativeHUD.configure(8765);
        WebHUD webHUD;
        webHUD.configure(8765);
        AgentDock dock;
        dock.configure(8765, QStringLiteral("/dock"));
        QCoreApplication::processEvents();

        QVERIFY(!WebEngineGraphics::isStarted());
        QCOMPARE(QOpenGLContext::globalShareContext(), nullptr);
        QCOMPARE(graphicsDriverFiles(), QStringList());
        // Set at start, as the engine's own start-up would have, since it cannot be set later.
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    }

    void theFirstWebViewStartsTheGraphicsAndShowsItsPage()
    {
        ScreenBridge bridge(QStringLiteral("token"), false, [](const ScreenBridge::Effects&) {});
        QVERIFY(WebEngineGraphics::isStarted());
        QOpenGLContext* shared = QOpenGLContext::globalShareContext();
        QVERIFY(shared);
        QVERIFY(shared->isValid());

        bridge.webView()->resize(320, 240);
        bridge.webView()->show();
        QSignalSpy finished(bridge.page(), &QWebEnginePage::loadFinished);
        bridge.page()->showMarkup(QStringLiteral("<html><body><p>shown</p></body></html>"));
        QVERIFY(finished.wait(loadWait));
        QCOMPARE(finished.first().first().toBool(), true);
        QCOMPARE(PageProbe::bodyText(bridge.page()).trimmed(), QStringLiteral("shown"));

        // A second view shares the same context.
        ScreenBridge another(QStringLiteral("token"), false, [](const ScreenBridge::Effects&) {});
        QCOMPARE(QOpenGLContext::globalShareContext(), shared);
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(WebEngineGraphicsTests)
#include "WebEngineGraphicsTests.moc"
