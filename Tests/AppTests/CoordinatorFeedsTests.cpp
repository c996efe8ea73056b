// SPDX-License-Identifier: Apache-2.0

#include "Support/App/CoordinatorRig.h"
#include "Support/HUD/WebEngineTestMain.h"
#include "ZorvikBridge/BrainBridge.h"
#include "ZorvikBridge/records/AgentEvent.h"
#include "ZorvikHUD/dock/AgentDock.h"
#include "ZorvikHUD/screens/ScreenBridge.h"
#include "ZorvikKit/Log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QWebEngineView>

using Rig = CoordinatorRig;
using namespace std::chrono_literals;

namespace {

// The request's body is kept as text and parsed again here. A missing or malformed body gives an
// empty object, so a comparison fails plainly.
QJsonObject body(const QJsonObject& request)
{
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

QList<QJsonObject> bodies(const Rig& rig, const QString& method, const QString& path)
{
    QList<QJsonObject> found;
    for (const QJsonObject& request : rig.requestsFor(method, path))
        found.append(body(request));
    return found;
}

AgentEvent agentEvent(const QJsonObject& json)
{
    return AgentEvent::read(json).value();
}

// One answer, then nothing more.
QJsonArray once(const QJsonObject& json, const QString& key)
{
    // The second entry keeps the key with an empty list: for "nudges" it is {"nudges": []}. A
    // later poll then reads a reply of the usual shape that holds no items, so the counts in the
    // tests stay fixed.
    return QJsonArray {QJsonObject {{"json", json}}, QJsonObject {{"json", QJsonObject {{key, QJsonArray {}}}}}};
}

} // namespace

// Runs the coordinator's event feeds against a rig and checks what comes out at the far end: calls
// on the HUD, spoken lines, log lines or requests to the brain. Each test builds its own rig, so
// calls and requests recorded in one test don't count in the next.
class CoordinatorFeedsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs one event with the exact list of HUD calls it must cause. An empty list means
    // that the event must leave the HUD untouched.
    void portalEventsReachTheHUD_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QStringList>("calls");

        // The call is written as name, request and step count with spaces between. The missing
        // request is an empty string, which leaves two spaces in a row before the 0.
        QTest::newRow("plan without steps") << QJsonObject {{"type", "plan"}} << QStringList {"agentPlan  0"};
        QTest::newRow("plan") << QJsonObject {{"type", "plan"}, {"request", "tidy up"},
            {"steps", QJsonArray {QJsonObject {{"id", "s1"}, {"title", "Look"}}}}}
                              << QStringList {"agentPlan tidy up 1"};
        QTest::newRow("step start") << QJsonObject {{"type", "step_start"}, {"id", "s1"}}
                                    << QStringList {"agentStepStart s1"};
        QTest::newRow("step start without id") << QJsonObject {{"type", "step_start"}} << QStringList {};
        // The two flags disagree here, so the final 1 shows that "met" decides the result and "ok"
        // does not.
        QTest::newRow("step result: the outcome is met") << QJsonObject {{"type", "step_result"}, {"id", "s1"},
            {"met", true}, {"ok", false}} << QStringList {"agentStepResult s1 1"};
        QTest::newRow("step result without id")
            << QJsonObject {{"type", "step_result"}, {"met", true}} << QStringList {};
        QTest::newRow("done") << QJsonObject {{"type", "done"}, {"ok", true}, {"summary", "All set"}}
                              << QStringList {"agentDone 1 All set"};
        // A missing "ok" counts as false and a missing summary as empty text, so the expected call
        // ends in a space.
        QTest::newRow("done, bare") << QJsonObject {{"type", "done"}} << QStringList {"agentDone 0 "};
        QTest::newRow("connect") << QJsonObject {{"type", "connect"}, {"app", "Mail"}, {"url", "https://a.example/ok"}}
                                 << QStringList {"askConnect Mail https://a.example/ok"};
        QTest::newRow("connect without app") << QJsonObject {{"type", "connect"}, {"url", "https://a.example/ok"}}
                                             << QStringList {"askConnect this app https://a.example/ok"};
        // The row above has no app either and still asks, so it is the http scheme alone that
        // keeps this link from the HUD.
        QTest::newRow("connect over plain http")
            << QJsonObject {{"type", "connect"}, {"url", "http://a.example/ok"}} << QStringList {};
        QTest::newRow("tool start") << QJsonObject {{"type", "tool_start"}, {"name", "search"}} << QStringList {};
    }

    void portalEventsReachTheHUD()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QStringList, calls);
        Rig rig;
        rig.coordinator->applyPortalEvent(agentEvent(event));
        QCOMPARE(rig.hud->calls(), calls);
    }

    void agentPollAppliesEventsInOrder()
    {
        const QJsonArray events {QJsonObject {{"type", "tool_start"}, {"name", "search"}, {"label", "Searching"}},
            QJsonObject {{"type", "step_start"}, {"id", "s1"}}, QJsonObject {{"type", "done"}, {"ok", true}},
            QJsonObject {{"type", "assistant_name"}, {"name", ""}}, QJsonObject {{"type", "wake_engine"}},
            QJsonObject {{"type", "gestures"}}, QJsonObject {{"type", "observing"}}};
        Rig rig({.scenario
            = {{"routes", QJsonObject {{"GET /agent-events", once(QJsonObject {{"events", events}}, "events")}}}}});
        Log::Capture log;
        rig.coordinator->startAgentPolling();
        rig.coordinator->startAgentPolling();
        QVERIFY(rig.driveUntil([&] { return rig.hud->count("agentDone 1 ") == 1; }));
        // The wait above ends at the first "done". These extra seconds give a second poll loop, or
        // a repeated delivery, the time to show up as a count of 2.
        rig.drive(3s);

        // One poll, however often it is started; the events in the brain's order.
        QCOMPARE(rig.hud->count("agentDone 1 "), 1);
        const QStringList calls = rig.hud->calls();
        QVERIFY(calls.indexOf("agentStepStart s1") < calls.indexOf("agentDone 1 "));
        // "done" clears the activity line.
        QCOMPARE(calls.filter(QRegularExpression("^activity")).last(), QStringLiteral("activity "));
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp] wake engine handover: oww")));
        // A gestures event without a value must switch the camera neither on nor off, so both
        // lines have to be absent.
        QVERIFY(!log.contains(QStringLiteral("[ZorvikApp] hand gestures ON — camera opening")));
        QVERIFY(!log.contains(QStringLiteral("[ZorvikApp] hand gestures OFF — camera released")));
    }

    void wakeEventStartsATurnOnlyWhenNothingRuns()
    {
        Rig rig;
        rig.coordinator->applyAgentEvent(agentEvent({{"type", "wake"}}));
        // The turn starts after the event list, not inside it.
        QVERIFY(!rig.coordinator->isTurnInFlight());
        QVERIFY(rig.driveUntil([&] { return rig.coordinator->isTurnInFlight(); }, 1s));
        QVERIFY(rig.voice.waitForCapture());
        rig.coordinator->applyAgentEvent(agentEvent({{"type", "wake"}}));
        rig.drive(200ms);
        rig.voice.audio->stopListening();
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isTurnInFlight(); }));
        // If the second wake had been queued instead of dropped, it would start a turn once the
        // first one ended. The extra second leaves room for that.
        rig.drive(1s);
        QVERIFY(!rig.coordinator->isTurnInFlight());
    }

    // The limit for reporting lies somewhere between the two idle times used, 2 s and 12.5 s; the
    // test doesn't fix it more closely. Polling isn't restarted in between, so the idle time has
    // to be read afresh as it goes on.
    void observationReportsOnlyRealIdleness()
    {
        Rig rig;
        rig.idle->seconds = 2;
        rig.coordinator->startObservePolling();
        rig.drive(3500ms);
        QVERIFY(rig.requestsFor("POST", "/observe").isEmpty());

        rig.idle->seconds = 12.5;
        QVERIFY(rig.driveUntil([&] { return !rig.requestsFor("POST", "/observe").isEmpty(); }, 4s));
        QCOMPARE(bodies(rig, "POST", "/observe").first(), (QJsonObject {{"idleSeconds", 12.5}}));
    }

    void nudgesAreShownAndSpokenInTurn()
    {
        const QJsonArray nudges {QJsonObject {{"text", "Time to stretch."}, {"state", "idle"}},
            QJsonObject {{"text", "Drink some water."}, {"state", "speaking"}}};
        Rig rig({.brain = Rig::Brain::standIn,
            .scenario = {{"routes", QJsonObject {{"GET /nudges", once(QJsonObject {{"nudges", nudges}}, "nudges")}}}}});
        rig.coordinator->reconnect(false);
        QVERIFY(rig.driveUntil(
            [&] { return rig.coordinator->currentBrainStatus() == AppCoordinator::BrainStatus::ready(); }));
        rig.coordinator->startNudgePolling();
        QVERIFY(rig.driveUntil([&] { return rig.voice.systemVoice->said().size() == 1; }));
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {"Time to stretch."});
        // Shown speaking whatever the nudge's own state.
        QCOMPARE(rig.hud->calls().mid(rig.hud->calls().indexOf("caption Time to stretch.") - 1, 2),
            (QStringList {"set speaking", "caption Time to stretch."}));

        // A voice that never ends is cut off after 30 s, together with the HUD going idle; the next nudge follows.
        rig.drive(29s);
        // The cut-off is bracketed: after 29 s the voice still runs, and within 2 more seconds the
        // HUD must be idle and the voice silent.
        QVERIFY(!rig.hud->calls().contains("set idle"));
        QVERIFY(rig.voice.systemVoice->isSpeaking());
        QVERIFY(rig.driveUntil([&] { return rig.hud->calls().contains("set idle"); }, 2s));
        QVERIFY(!rig.voice.systemVoice->isSpeaking());
        QVERIFY(rig.driveUntil([&] { return rig.voice.systemVoice->said().size() == 2; }, 3s));
        QCOMPARE(rig.voice.systemVoice->said().last(), QStringLiteral("Drink some water."));
        const qsizetype second = rig.hud->calls().indexOf("caption Drink some water.");
        QVERIFY(rig.hud->calls().mid(0, second).contains("set idle"));

        // A voice that ends sends the HUD back to idle, then to rest half a second later.
        rig.voice.systemVoice->finishAll();
        // Searching from the second caption on leaves out the "set idle" of the first nudge, which
        // would satisfy the wait at once.
        QVERIFY(rig.driveUntil([&] { return rig.hud->calls().mid(second).contains("set idle"); }, 1s));
        const qsizetype idle = rig.hud->calls().lastIndexOf("set idle");
        rig.drive(300ms);
        QVERIFY(!rig.hud->calls().mid(idle).contains("rest"));
        rig.drive(300ms);
        // At 300 ms there is no rest yet and at 600 ms there is, which places it around the half
        // second.
        QVERIFY(rig.hud->calls().mid(idle).contains("rest"));
        rig.drive(6s);
        QCOMPARE(rig.voice.systemVoice->said().size(), 2);
    }

    void dockMessagesGoToTheBrain()
    {
        Rig rig;
        rig.coordinator->wireDock();
        rig.dock->onSelect(QStringLiteral("agent-7"));
        rig.dock->onToggle(true);
        // An action's name becomes the method and its arguments pass through unchanged, the number
        // 2 included. The toggle's true is not sent: its args are empty.
        rig.dock->onAction(QStringLiteral("dock_stop"), QJsonArray {"agent-7", 2});
        QVERIFY(rig.driveUntil([&] { return rig.requestsFor("POST", "/rpc").size() == 3; }));
        // Each message goes on its own request, so they may arrive in any order.
        const QList<QJsonObject> sent = bodies(rig, "POST", "/rpc");
        for (const QJsonObject& expected :
            QList<QJsonObject> {{{"method", "dock_select"}, {"args", QJsonArray {"agent-7"}}},
                {{"method", "dock_toggle"}, {"args", QJsonArray {}}},
                {{"method", "dock_stop"}, {"args", QJsonArray {"agent-7", 2}}}})
            QVERIFY2(sent.contains(expected), QJsonDocument(expected).toJson(QJsonDocument::Compact).constData());
    }

    // The dock's page is fetched again only after a call that changes something and reached the brain, and at
    // most once a second: picking an agent or widening the strip fetches nothing, a burst of calls one more.
    void theDockReloadsAfterChangesOnly()
    {
        Rig rig;
        ScreenBridge::setTokenProvider([] { return BrainBridge::sessionToken(); });
        rig.dock->configure(rig.port, QStringLiteral("/dock"));
        rig.coordinator->wireDock();
        rig.dock->show();
        QVERIFY(QTest::qWaitFor([&] { return rig.dock->isLoaded(); }, 20000));
        const auto pages = [&] { return rig.requestsFor("GET", "/dock").size(); };
        const auto calls = [&] { return rig.requestsFor("POST", "/rpc").size(); };
        QCOMPARE(pages(), 1);

        rig.dock->onSelect(QStringLiteral("agent-7"));
        rig.dock->onToggle(true);
        QTRY_COMPARE(calls(), 2);
        rig.drive(2s);
        // Two clocks are at work: drive() moves the rig's timers, while the web view loads in real
        // time. A reload set off during the first may reach the brain only during the second wait.
        QTest::qWait(300);
        QCOMPARE(pages(), 1);

        // The 2 earlier calls plus these 3 make 5. The first fetches the page at once (pages go
        // from 1 to 2); the other two fall within the same second and share one later fetch (2 to
        // 3).
        for (int i = 0; i < 3; ++i)
            rig.dock->onAction(QStringLiteral("dock_stop"), QJsonArray {"agent-7"});
        QTRY_COMPARE(calls(), 5);
        QTRY_COMPARE(pages(), 2);
        rig.drive(850ms); // the rig moves in steps of 50 ms
        QTest::qWait(300);
        QCOMPARE(pages(), 2);
        // 850 ms and 200 ms make 1050 ms, just past the one second that must lie between fetches.
        rig.drive(200ms);
        QTRY_COMPARE(pages(), 3);
        rig.drive(3s);
        QTest::qWait(300);
        QCOMPARE(pages(), 3);

        // A call that got no answer changed nothing.
        rig.brain.setRoute("POST /rpc", QJsonObject {{"drop", "before_answer"}});
        rig.dock->onAction(QStringLiteral("dock_stop"), QJsonArray {"agent-7"});
        // An unanswered request may be sent again, so the count is checked as a minimum: 5 before,
        // at least 6 now.
        QTRY_VERIFY(calls() >= 6);
        rig.drive(3s);
        QTest::qWait(300);
        QCOMPARE(pages(), 3);
    }
};

// The dock's page loads in a real web view.
ZORVIK_WEBENGINE_TEST_MAIN(CoordinatorFeedsTests)
#include "CoordinatorFeedsTests.moc"
