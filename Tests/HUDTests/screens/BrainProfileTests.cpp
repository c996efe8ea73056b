// SPDX-License-Identifier: Apache-2.0
#include "Bridge/StandInBrain.h"
#include "HUD/PageProbe.h"
#include "HUD/WebEngineTestMain.h"
#include "ZorvikHUD/screens/BrainPage.h"
#include "ZorvikHUD/screens/BrainProfile.h"
#include "ZorvikHUD/screens/ScreenBridge.h"

#include <QTest>
#include <QWebEngineProfile>

#include <csignal>
#include <memory>

namespace {

bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

} // namespace

// The brain's pages share one profile that lives as long as they do: once the last page is gone the profile goes,
// and with it the renderer process; a page opened afterwards works as the first did.
class BrainProfileTests : public QObject {
    Q_OBJECT

    StandInBrain brain {QStringLiteral("profile-token")};

    std::unique_ptr<ScreenBridge> openScreen(const QString& name)
    {
        auto bridge = std::make_unique<ScreenBridge>(std::nullopt, false, [](const ScreenBridge::Effects&) {});
        bridge->webView()->resize(320, 240);
        bridge->webView()->show();
        bridge->load(name, QUrl(brain.baseUrl()));
        return bridge;
    }

    static QString title(const ScreenBridge& bridge)
    {
        return PageProbe::run(bridge.page(), QStringLiteral("document.title")).value_or(QVariant()).toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(brain.start());
        ScreenBridge::setTokenProvider([] { return QStringLiteral("profile-token"); });
    }

    void theProfileGoesWithTheLastPage()
    {
        QVERIFY(!BrainProfile::current());
        std::unique_ptr<ScreenBridge> agent = openScreen(QStringLiteral("agent"));
        std::unique_ptr<ScreenBridge> settings = openScreen(QStringLiteral("settings"));
        QTRY_COMPARE_WITH_TIMEOUT(title(*agent), QStringLiteral("agent"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(title(*settings), QStringLiteral("settings"), 30000);
        QWebEngineProfile* profile = BrainProfile::current();
        QVERIFY(profile);
        QCOMPARE(agent->page()->profile(), profile);
        QCOMPARE(settings->page()->profile(), profile);
        QCOMPARE(BrainProfile::pages(), 2);
        const qint64 renderer = agent->page()->renderProcessPid();
        QVERIFY(processExists(renderer));

        // One page closes: the other keeps the profile.
        settings.reset();
        QTest::qWait(500);
        QCOMPARE(BrainProfile::current(), profile);
        QCOMPARE(title(*agent), QStringLiteral("agent"));

        // The last one closes: the profile goes, and no renderer is left.
        agent.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!BrainProfile::current(), 10000);
        QCOMPARE(BrainProfile::pages(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(renderer), 20000);

        // A page opened afterwards gets a profile of its own and shows the brain's page.
        std::unique_ptr<ScreenBridge> again = openScreen(QStringLiteral("connections"));
        QTRY_COMPARE_WITH_TIMEOUT(title(*again), QStringLiteral("connections"), 30000);
        QVERIFY(BrainProfile::current());
        QCOMPARE(again->page()->profile(), BrainProfile::current());
        again.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!BrainProfile::current(), 10000);
    }

    // A page made while the last one is going keeps the profile the other was made in.
    void aPageMadeMeanwhileKeepsTheProfile()
    {
        std::unique_ptr<ScreenBridge> first = openScreen(QStringLiteral("agent"));
        QTRY_COMPARE_WITH_TIMEOUT(title(*first), QStringLiteral("agent"), 30000);
        QWebEngineProfile* profile = BrainProfile::current();
        first.reset();
        std::unique_ptr<ScreenBridge> next = openScreen(QStringLiteral("settings"));
        QTRY_COMPARE_WITH_TIMEOUT(title(*next), QStringLiteral("settings"), 30000);
        QCOMPARE(BrainProfile::current(), profile);
        QCOMPARE(next->page()->profile(), profile);
        next.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!BrainProfile::current(), 10000);
    }
};

ZORVIK_WEBENGINE_TEST_MAIN(BrainProfileTests)
#include "BrainProfileTests.moc"
