// SPDX-License-Identifier: Apache-2.0

// Whether a classic turn hands the conversation to a realtime session, and when an idle session hangs up.
#include "ZorvikAudio/TurnSource.h"
#include "ZorvikAudio/realtime/RealtimeHandoff.h"
#include "ZorvikAudio/realtime/RealtimeIdle.h"
#include "ZorvikAudio/realtime/RealtimeSessionKind.h"

#include <QTest>

using namespace std::chrono_literals;
using Reason = RealtimeHandoff::Reason;
using Verdict = RealtimeHandoff::Verdict;
using StayClassic = RealtimeHandoff::StayClassic;
using Open = RealtimeHandoff::Open;

// Test table columns carry their values through Qt's meta-type system, so these types are declared
// to it, outside any namespace and before their first use as a column.
Q_DECLARE_METATYPE(TurnSource)
Q_DECLARE_METATYPE(RealtimeHandoff::Verdict)
Q_DECLARE_METATYPE(RealtimeSessionKind)
Q_DECLARE_METATYPE(RealtimeIdle::Verdict)
Q_DECLARE_METATYPE(QProcessEnvironment)

class RealtimeHandoffTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the order in which reasons win: a live session, the classic lane, the first-run
    // tutorial, an unavailable lane, then the cooldown. Only when none applies does the verdict
    // become Open.
    void decide_data()
    {
        QTest::addColumn<bool>("lane");
        QTest::addColumn<TurnSource>("source");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("handsFree");
        QTest::addColumn<bool>("coolingDown");
        QTest::addColumn<bool>("firstRun");
        QTest::addColumn<Verdict>("verdict");

        const auto hold = TurnSource::holdKey;
        QTest::newRow("live wins over everything") << true << hold << true << true << true << false << false
                                                   << Verdict(StayClassic {Reason::sessionAlreadyLive});
        // Nearly all the other reasons to stay classic hold as well, so this fails if another
        // check is moved ahead of the live one.
        QTest::newRow("live wins over the lane") << false << hold << false << true << false << true << true
                                                 << Verdict(StayClassic {Reason::sessionAlreadyLive});
        QTest::newRow("classic lane") << false << hold << true << false << true << true << true
                                      << Verdict(StayClassic {Reason::notRealtimeLane});
        // Both the tutorial and the missing availability apply, and the tutorial must be the
        // reason reported.
        QTest::newRow("tutorial before availability") << true << hold << false << false << false << false << true
                                                      << Verdict(StayClassic {Reason::firstRunTutorial});
        QTest::newRow("unavailable before cooldown") << true << hold << false << false << false << true << false
                                                     << Verdict(StayClassic {Reason::laneUnavailable});
        QTest::newRow("cooling down") << true << hold << true << false << false << true << false
                                      << Verdict(StayClassic {Reason::lastSessionWentUnused});
        // Goes through all sources, so one added to allCases is tested without a new row here.
        for (TurnSource source : TurnSources::allCases) {
            const QByteArray name = TurnSources::rawValue(source).toUtf8();
            QTest::newRow(("push to talk, " + name).constData())
                << true << source << true << false << false << false << false << Verdict(Open {true});
            // With hands free on, the flag in Open is true for a typed turn only; in the
            // push-to-talk rows it is true for every source.
            QTest::newRow(("hands free, " + name).constData()) << true << source << true << false << true << false
                                                               << false << Verdict(Open {source == TurnSource::typed});
        }
    }

    void decide()
    {
        QFETCH(bool, lane);
        QFETCH(TurnSource, source);
        QFETCH(bool, available);
        QFETCH(bool, live);
        QFETCH(bool, handsFree);
        QFETCH(bool, coolingDown);
        QFETCH(bool, firstRun);
        QFETCH(Verdict, verdict);
        QVERIFY(RealtimeHandoff::decide(lane, source, available, live, handsFree, coolingDown, firstRun) == verdict);
    }

    // The times are passed in, so the ten-minute limit is tested without waiting. A session that
    // has not closed yet gives no cooldown.
    void coolingDown()
    {
        const std::chrono::steady_clock::time_point closed {1000s};
        const auto cooldown = std::chrono::duration_cast<std::chrono::milliseconds>(RealtimeHandoff::unusedCooldown);
        QVERIFY(!RealtimeHandoff::coolingDown(std::nullopt, closed, cooldown));
        // The end is exclusive: 599.9 seconds after closing still counts as cooling down, and
        // exactly 600 seconds does not.
        QVERIFY(RealtimeHandoff::coolingDown(closed, closed + 599900ms, cooldown));
        QVERIFY(!RealtimeHandoff::coolingDown(closed, closed + 600s, cooldown));
    }

    // HALVO_REALTIME_HANDSFREE decides whenever it is present, and HALVO_REALTIME is consulted
    // only when it is missing. Yes, on, true and 1 style words are compared without regard to
    // case.
    void handsFree_data()
    {
        QTest::addColumn<QProcessEnvironment>("env");
        QTest::addColumn<bool>("handsFree");
        // Builds a separate environment for each row, so the variables of the test process itself
        // play no part.
        const auto env = [](std::initializer_list<std::pair<QString, QString>> values) {
            QProcessEnvironment e;
            for (const auto& [key, value] : values)
                e.insert(key, value);
            return e;
        };
        QTest::newRow("capital yes with blanks") << env({{"HALVO_REALTIME_HANDSFREE", " YES\t"}}) << true;
        QTest::newRow("no-break space trimmed") << env({{"HALVO_REALTIME_HANDSFREE", "\u00a0on"}}) << true;
        QTest::newRow("zero is final") << env({{"HALVO_REALTIME_HANDSFREE", "0"}, {"HALVO_REALTIME", "1"}}) << false;
        // Set but empty still counts as present: the answer is no, despite the 1 in the general
        // variable.
        QTest::newRow("empty is final") << env({{"HALVO_REALTIME_HANDSFREE", ""}, {"HALVO_REALTIME", "1"}}) << false;
        QTest::newRow("falls back") << env({{"HALVO_REALTIME", "on"}}) << true;
        // Blanks, tabs and no-break spaces are trimmed from the ends, but a line break is not, so
        // this text does not equal true.
        QTest::newRow("line break is not trimmed") << env({{"HALVO_REALTIME_HANDSFREE", "true\n"}}) << false;
        QTest::newRow("true") << env({{"HALVO_REALTIME", "True"}}) << true;
        QTest::newRow("other word") << env({{"HALVO_REALTIME", "enabled"}}) << false;
        QTest::newRow("empty environment") << QProcessEnvironment() << false;
    }

    void handsFree()
    {
        QFETCH(QProcessEnvironment, env);
        QFETCH(bool, handsFree);
        QCOMPARE(RealtimeHandoff::handsFree(env), handsFree);
    }

    // The limit is 45 seconds for an unused hand-off, 120 for a used one and 300 for an explicit
    // session, used or not. The paired rows show that reaching the limit exactly already hangs up.
    void idle_data()
    {
        QTest::addColumn<int>("idleMs");
        QTest::addColumn<RealtimeSessionKind>("kind");
        QTest::addColumn<bool>("used");
        QTest::addColumn<bool>("turnOpen");
        QTest::addColumn<RealtimeIdle::Verdict>("verdict");
        using V = RealtimeIdle::Verdict;
        const auto handoff = RealtimeSessionKind::handoff;
        // The enumerator ends in an underscore because explicit is a C++ keyword; its raw value,
        // checked in rawValues, has none.
        const auto explicitKind = RealtimeSessionKind::explicit_;
        QTest::newRow("unused hand-off before") << 44900 << handoff << false << false << V::hold;
        QTest::newRow("unused hand-off at") << 45000 << handoff << false << false << V::hangUp;
        QTest::newRow("used hand-off before") << 119999 << handoff << true << false << V::hold;
        QTest::newRow("used hand-off at") << 120000 << handoff << true << false << V::hangUp;
        QTest::newRow("explicit unused before") << 299999 << explicitKind << false << false << V::hold;
        QTest::newRow("explicit unused at") << 300000 << explicitKind << false << false << V::hangUp;
        QTest::newRow("explicit used at") << 300000 << explicitKind << true << false << V::hangUp;
        // Nearly 28 hours of idle time, far past the limits above, yet an open user turn keeps the
        // session.
        QTest::newRow("open user turn") << 100000000 << handoff << false << true << V::hold;
    }

    void idle()
    {
        QFETCH(int, idleMs);
        QFETCH(RealtimeSessionKind, kind);
        QFETCH(bool, used);
        QFETCH(bool, turnOpen);
        QFETCH(RealtimeIdle::Verdict, verdict);
        QCOMPARE(RealtimeIdle::decide(std::chrono::milliseconds(idleMs), kind, used, turnOpen), verdict);
    }

    // Pins the text form of the enums. Parsing is case-sensitive and needs the whole word, so
    // Typed and hold give no value.
    void rawValues()
    {
        QStringList sources;
        for (TurnSource source : TurnSources::allCases)
            sources << TurnSources::rawValue(source);
        // Checks the order of allCases along with the spelling.
        QCOMPARE(sources, QStringList({"holdKey", "wakeWord", "tap", "typed"}));
        QCOMPARE(TurnSources::fromRawValue("typed"), TurnSource::typed);
        QCOMPARE(TurnSources::fromRawValue("Typed"), std::nullopt);
        QCOMPARE(TurnSources::fromRawValue("hold"), std::nullopt);
        QVERIFY(!TurnSources::mayOpenMic(TurnSource::typed));
        QVERIFY(TurnSources::mayOpenMic(TurnSource::wakeWord));

        QCOMPARE(RealtimeSessionKinds::fromRawValue("explicit"), RealtimeSessionKind::explicit_);
        QCOMPARE(RealtimeSessionKinds::rawValue(RealtimeSessionKind::handoff), QStringLiteral("handoff"));
        QCOMPARE(RealtimeSessionKinds::fromRawValue("Handoff"), std::nullopt);

        for (const char* raw :
            {"notRealtimeLane", "sessionAlreadyLive", "laneUnavailable", "lastSessionWentUnused", "firstRunTutorial"}) {
            // Takes each reason from text to enum and back, so the two directions cannot drift
            // apart for these five.
            const auto reason = RealtimeHandoff::reasonFromRawValue(raw);
            QVERIFY(reason);
            QCOMPARE(RealtimeHandoff::rawValue(*reason), QString(raw));
        }
        QCOMPARE(RealtimeHandoff::reasonFromRawValue("notRealtime"), std::nullopt);
    }
};

// Creates a core application without any GUI, so the test can run where there is no display.
QTEST_GUILESS_MAIN(RealtimeHandoffTests)
#include "RealtimeHandoffTests.moc"
