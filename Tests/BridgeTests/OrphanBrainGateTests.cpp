#include "ZorvikBridge/OrphanBrainGate.h"

#include <QTest>

using Verdict = OrphanBrainGate::Verdict;
using Probes = QList<StateProbe>;
using Verdicts = QList<Verdict>;

class OrphanBrainGateTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decide_data()
    {
        QTest::addColumn<bool>("releaseBuild");
        QTest::addColumn<Probes>("probes");
        QTest::addColumn<Verdicts>("verdicts");
        QTest::addColumn<bool>("spentAfter");

        const StateProbe answered = StateProbe::answered(BrainState {});
        const StateProbe refused = StateProbe::unauthorized();
        const StateProbe silent = StateProbe::unreachable();
        QTest::newRow("refused twice, then again")
            << true << Probes {refused, refused, refused}
            << Verdicts {Verdict::evict, Verdict::surrender, Verdict::surrender} << true;
        QTest::newRow("an answer restores the eviction")
            << true << Probes {refused, answered, refused}
            << Verdicts {Verdict::evict, Verdict::proceed, Verdict::evict} << true;
        QTest::newRow("silence does not") << true << Probes {refused, silent, refused}
                                          << Verdicts {Verdict::evict, Verdict::unchanged, Verdict::surrender} << true;
        QTest::newRow("development build tolerates")
            << false << Probes {refused, refused, refused}
            << Verdicts {Verdict::tolerate, Verdict::tolerate, Verdict::tolerate} << false;
        QTest::newRow("silence on a fresh gate") << true << Probes {silent} << Verdicts {Verdict::unchanged} << false;
        QTest::newRow("answered") << true << Probes {answered} << Verdicts {Verdict::proceed} << false;
    }

    void decide()
    {
        QFETCH(bool, releaseBuild);
        QFETCH(Probes, probes);
        QFETCH(Verdicts, verdicts);
        QFETCH(bool, spentAfter);
        OrphanBrainGate gate(releaseBuild);
        QVERIFY(!gate.evictionSpent);
        Verdicts actual;
        for (const StateProbe& probe : probes)
            actual.append(gate.decide(probe));
        QCOMPARE(actual, verdicts);
        QCOMPARE(gate.evictionSpent, spentAfter);
        QCOMPARE(gate.releaseBuild, releaseBuild);
    }

    void surrenderSentence()
    {
        QCOMPARE(OrphanBrainGate::surrenderSentence(),
            "Another Zorvik brain is holding the connection and won't answer this app. Quit any other copy of "
            "Zorvik, then choose Retry.");
    }
};

QTEST_APPLESS_MAIN(OrphanBrainGateTests)
#include "OrphanBrainGateTests.moc"
