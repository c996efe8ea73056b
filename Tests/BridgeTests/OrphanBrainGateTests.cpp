// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/OrphanBrainGate.h"
#include "ZorvikBridge/ReconnectAttempts.h"

#include <QTest>

using Verdict = OrphanBrainGate::Verdict;
using Probes = QList<StateProbe>;
using Verdicts = QList<Verdict>;
using Attempts = QList<int>;
using Waits = QList<double>;

// Plays scripted sequences through two small state keepers and compares everything they give back.
// ReconnectAttempts hands out attempts with their waits and may grow by one when told of an
// eviction; OrphanBrainGate turns each probe of a brain into a verdict. Both remember what
// happened before, so the order of evictions and probes decides the outcome and each row starts
// with a fresh object.
class OrphanBrainGateTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An eviction in the last attempt earns the attempt that starts our brain; one earlier earns nothing.
    void attempts_data()
    {
        QTest::addColumn<Attempts>("evictedIn");
        QTest::addColumn<Waits>("waits");
        // Without evictions there are four attempts, the first with no wait.
        QTest::newRow("no eviction") << Attempts {} << Waits {0, 0.4, 0.9, 1.8};
        QTest::newRow("eviction in the second") << Attempts {2} << Waits {0, 0.4, 0.9, 1.8};
        // Attempt 4 is the last of the plan, so evicting there adds a fifth, which repeats the
        // wait of 1.8.
        QTest::newRow("eviction in the last") << Attempts {4} << Waits {0, 0.4, 0.9, 1.8, 1.8};
        // The earned fifth attempt is now the last one, so an eviction in it earns a sixth by the
        // same rule.
        QTest::newRow("eviction in the earned one") << Attempts {4, 5} << Waits {0, 0.4, 0.9, 1.8, 1.8, 1.8};
    }

    void attempts()
    {
        QFETCH(Attempts, evictedIn);
        QFETCH(Waits, waits);
        ReconnectAttempts plan;
        Waits seen;
        // begin() moves on to the next attempt, counted from 1, and returns false when none is
        // left. wait() and current() speak of the attempt just begun, so evicted() has to be
        // called before the next begin().
        while (plan.begin()) {
            seen.append(plan.wait());
            if (evictedIn.contains(plan.current()))
                plan.evicted();
        }
        QCOMPARE(seen, waits);
    }

    void decide_data()
    {
        QTest::addColumn<bool>("releaseBuild");
        QTest::addColumn<Probes>("probes");
        QTest::addColumn<Verdicts>("verdicts");
        QTest::addColumn<bool>("spentAfter");

        const StateProbe answered = StateProbe::answered(BrainState {});
        const StateProbe refused = StateProbe::unauthorized();
        const StateProbe silent = StateProbe::unreachable();
        // The first refusal spends the one eviction; from then on each refusal surrenders.
        QTest::newRow("refused twice, then again")
            << true << Probes {refused, refused, refused}
            << Verdicts {Verdict::evict, Verdict::surrender, Verdict::surrender} << true;
        // The answer gives the eviction back and the last refusal spends it again, hence true at
        // the end.
        QTest::newRow("an answer restores the eviction")
            << true << Probes {refused, answered, refused}
            << Verdicts {Verdict::evict, Verdict::proceed, Verdict::evict} << true;
        QTest::newRow("silence does not") << true << Probes {refused, silent, refused}
                                          << Verdicts {Verdict::evict, Verdict::unchanged, Verdict::surrender} << true;
        // Outside a release build a refusal is tolerated every time, and the eviction is never
        // touched.
        QTest::newRow("development build tolerates")
            << false << Probes {refused, refused, refused}
            << Verdicts {Verdict::tolerate, Verdict::tolerate, Verdict::tolerate} << false;
        QTest::newRow("silence on a fresh gate") << true << Probes {silent} << Verdicts {Verdict::unchanged} << false;
        QTest::newRow("answered") << true << Probes {answered} << Verdicts {Verdict::proceed} << false;
        // A faulted probe asks for a retry but does not restore the eviction, so the next refusal
        // surrenders.
        QTest::newRow("server error") << true << Probes {refused, StateProbe::faulted(), refused}
                                      << Verdicts {Verdict::evict, Verdict::retry, Verdict::surrender} << true;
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
        // One gate takes all probes of a row, because a verdict depends on those before it.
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
