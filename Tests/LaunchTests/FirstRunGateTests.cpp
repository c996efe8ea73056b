// SPDX-License-Identifier: Apache-2.0

#include "ZorvikLaunch/FirstRunGate.h"

#include <QTest>

using Stage = FirstRunGate::Stage;

namespace {

// One report to the gate: "launch", "brain:<first run?>" or "closed:<first run?>".
GateAction report(FirstRunGate& gate, const QString& call)
{
    if (call == "launch")
        return gate.launch();
    // A report that does not end in ":true" counts as false, so the ":false" in the rows is only
    // there for the reader.
    const bool firstRun = call.endsWith(":true");
    return call.startsWith("brain") ? gate.brainAnswered(firstRun) : gate.onboardingClosed(firstRun);
}

} // namespace

// Each row replays its reports into a new gate and compares every returned action, then the stage
// the gate ends in, so a row covers the path as well as the result.
class FirstRunGateTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void transitions_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<GateAction>>("actions");
        QTest::addColumn<Stage>("stage");

        const QList<LaunchStep> all {
            LaunchStep::pushToTalk, LaunchStep::wakeWord, LaunchStep::nudges, LaunchStep::observation};
        // The actions differ in their steps and in the second argument, which is true only where a
        // greeting is due.
        const GateAction armAll = GateAction::arm(all, false);
        const GateAction greet = GateAction::arm(all, true);
        const GateAction input = GateAction::arm({LaunchStep::pushToTalk, LaunchStep::wakeWord}, false);

        QTest::newRow("onboarded launch arms input only")
            << true << QStringList {"launch"} << QList {input} << Stage::open;
        // A repeated launch answers hold again, whereas a repeated first-run report in the next
        // row answers unchanged.
        QTest::newRow("fresh launch holds and keeps waiting")
            << false << QStringList {"launch", "launch"} << QList {GateAction::hold(), GateAction::hold()}
            << Stage::waiting;
        QTest::newRow("first run reported twice") << false << QStringList {"brain:true", "brain:true"}
                                                  << QList {GateAction::hold(), GateAction::unchanged()} << Stage::held;
        // Only a gate that was held greets. In the next row the brain's first answer already says
        // the first run is over, so the steps are armed silently.
        QTest::newRow("held, then done: greet")
            << false << QStringList {"brain:true", "brain:false"} << QList {GateAction::hold(), greet} << Stage::open;
        QTest::newRow("waiting, then done: no greeting") << false << QStringList {"brain:false", "brain:false"}
                                                         << QList {armAll, GateAction::unchanged()} << Stage::open;
        // Having been onboarded does not pin the gate open: the brain's word moves it to held, and
        // a later launch then holds too.
        QTest::newRow("a first run closes an open gate")
            << true << QStringList {"brain:true", "launch"} << QList {GateAction::hold(), GateAction::hold()}
            << Stage::held;
        // Closes one and two use up the reopen limit of 2, so the third gives up and arms
        // everything without a greeting. The fourth finds the gate open and still answers armAll,
        // not unchanged.
        QTest::newRow("unfinished closes reopen twice, then open")
            << false << QStringList {"brain:true", "closed:true", "closed:true", "closed:true", "closed:true"}
            << QList {GateAction::hold(), GateAction::reopen(), GateAction::reopen(), armAll, armAll} << Stage::open;
        QTest::newRow("finished close from held greets")
            << false << QStringList {"brain:true", "closed:false"} << QList {GateAction::hold(), greet} << Stage::open;
        QTest::newRow("finished close while waiting")
            << false << QStringList {"closed:false"} << QList {armAll} << Stage::open;
        QTest::newRow("finished close when open")
            << true << QStringList {"closed:false"} << QList {GateAction::unchanged()} << Stage::open;
        // Opening the gate does not reset the count: the first close is number one, the close
        // after the new hold is number two, and the last one passes the limit and opens.
        QTest::newRow("closes count across the run")
            << false << QStringList {"closed:true", "brain:false", "brain:true", "closed:true", "closed:true"}
            << QList {GateAction::reopen(), armAll, GateAction::hold(), GateAction::reopen(), armAll} << Stage::open;
    }

    void transitions()
    {
        QFETCH(bool, onboarded);
        QFETCH(QStringList, calls);
        QFETCH(QList<GateAction>, actions);
        QFETCH(Stage, stage);
        FirstRunGate gate(onboarded);
        QList<GateAction> actual;
        for (const QString& call : calls)
            actual.append(report(gate, call));
        QCOMPARE(actual, actions);
        QCOMPARE(gate.stage, stage);
        // Waiting and held both hold input; open is the only stage that does not.
        QCOMPARE(gate.holdsInput(), stage != Stage::open);
    }

    void tutorialTurnsPassTheHold()
    {
        const FirstRunGate fresh(false);
        QVERIFY(fresh.holdsInput());
        QVERIFY(!fresh.allowsTurn(false));
        QVERIFY(fresh.allowsTurn(true));
        const FirstRunGate onboarded(true);
        QVERIFY(!onboarded.holdsInput());
        QVERIFY(onboarded.allowsTurn(false));
        // The reopening rows above are written for exactly this limit and need new expectations if
        // it changes.
        QCOMPARE(FirstRunGate::reopenLimit, 2);
    }

    void stepsHaveRawValues()
    {
        QStringList names;
        for (LaunchStep step : allLaunchSteps())
            names.append(rawValue(step));
        QCOMPARE(names, (QStringList {"pushToTalk", "wakeWord", "nudges", "observation"}));
    }
};

QTEST_APPLESS_MAIN(FirstRunGateTests)
#include "FirstRunGateTests.moc"
