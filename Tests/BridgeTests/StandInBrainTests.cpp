// SPDX-License-Identifier: Apache-2.0

#include "Bridge/StandInBrain.h"
#include "ZorvikBridge/BrainBridge.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// What the process supervisor's tests rely on: the stand-in reports how it was launched and can be told to
// shrug off the terminate signal.
class StandInBrainTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsItsLaunch()
    {
        StandInBrain brain;
        const QString dump = brain.folder() + "/launch.json";
        QVERIFY(brain.start({{"dump", dump}}));
        QFile file(dump);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject launch = QJsonDocument::fromJson(file.readAll()).object();
        // Both sides are made canonical, since the same folder may be spelled differently when
        // symbolic links are involved.
        QCOMPARE(QDir(launch["cwd"].toString()).canonicalPath(), QDir(StandInBrain::fixtureFolder()).canonicalPath());
        QVERIFY(launch["argv"].toArray().first().toString().endsWith("app/bridge_server.py"));
        const QJsonObject env = launch["env"].toObject();
        QCOMPARE(env["HALVO_BRIDGE_TOKEN"].toString(), BrainBridge::sessionToken());
        // Port 0 lets the system choose a free one; the port really in use comes from
        // brain.port().
        QCOMPARE(env["HALVO_BRIDGE_PORT"].toString(), "0");
        QCOMPARE(launch["pid"].toInt(), int(brain.process().processId()));
    }

    void terminates_data()
    {
        QTest::addColumn<bool>("ignoreTerminate");
        QTest::newRow("by default") << false;
        QTest::newRow("unless told to ignore it") << true;
    }

    void terminates()
    {
        QFETCH(bool, ignoreTerminate);
        StandInBrain brain;
        QVERIFY(brain.start({{"ignore_sigterm", ignoreTerminate}}));
        brain.process().terminate();
        QCOMPARE(brain.process().waitForFinished(ignoreTerminate ? 500 : 5000), !ignoreTerminate);
        if (ignoreTerminate) {
            // A process that is still running might be stuck, so a health request shows that it
            // also goes on serving.
            auto bridge = BrainBridge::make("127.0.0.1", brain.port());
            QVERIFY(bridge->health().result()); // still answering
        }
    }
};

QTEST_GUILESS_MAIN(StandInBrainTests)
#include "StandInBrainTests.moc"
