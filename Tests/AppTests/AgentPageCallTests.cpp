// SPDX-License-Identifier: Apache-2.0
#include "ZorvikApp/AgentPageCall.h"
#include "ZorvikApp/AppCoordinator.h"
#include "ZorvikBridge/records/AgentEvent.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// What the agent page is told for each agent event, as the script it runs.
class AgentPageCallTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the slot of the same name without `_data`, which then runs once per
    // row; the column names and types must match its QFETCH lines.
    void eventsBecomePageCalls_data()
    {
        QTest::addColumn<QJsonObject>("event");
        QTest::addColumn<QStringList>("scripts");

        // Both %1 take the function name and %2 the finished argument list, so `stepStart` with
        // `"s1"` ends in `window.agent.stepStart("s1")`. The guards make the script do nothing
        // while the page lacks the object or the function.
        const QString page = QStringLiteral("window.agent && window.agent.%1 && window.agent.%1(%2)");
        // The steps are one argument, a list, however many there are.
        QTest::newRow("plan with two steps")
            << QJsonObject {{"type", "plan"}, {"request", "Book a table"},
                   {"steps",
                       QJsonArray {QJsonObject {{"id", "s1"}, {"title", "Find"}},
                           QJsonObject {{"id", "s2"}, {"title", "Reserve"}}}}}
            << QStringList {page.arg("setRequest", "\"Book a table\""),
                   page.arg("setPlan", R"([{"id":"s1","title":"Find"},{"id":"s2","title":"Reserve"}])")};
        // QJsonObject keeps its keys sorted, so `id` precedes `title` in the expected text however
        // the event is written.
        QTest::newRow("plan with one step")
            << QJsonObject {{"type", "plan"}, {"request", "Look"},
                   {"steps", QJsonArray {QJsonObject {{"id", "s1"}, {"title", "Look"}}}}}
            << QStringList {page.arg("setRequest", "\"Look\""), page.arg("setPlan", R"([{"id":"s1","title":"Look"}])")};
        // Missing fields still produce both calls, with an empty string and an empty list.
        QTest::newRow("plan without steps or request") << QJsonObject {
            {"type", "plan"}} << QStringList {page.arg("setRequest", "\"\""), page.arg("setPlan", "[]")};
        QTest::newRow("step start") << QJsonObject {{"type", "step_start"}, {"id", "s1"}}
                                    << QStringList {page.arg("stepStart", "\"s1\"")};
        // `met` and `ok` differ here so that passing the wrong one would turn the second argument
        // into false.
        QTest::newRow("step result: the outcome is met, not ok")
            << QJsonObject {{"type", "step_result"}, {"id", "s1"}, {"met", true}, {"ok", false}, {"detail", "found"}}
            << QStringList {page.arg("stepResult", "\"s1\",true,\"found\"")};
        QTest::newRow("bare step result")
            << QJsonObject {{"type", "step_result"}} << QStringList {page.arg("stepResult", "\"\",false,\"\"")};
        // Here the outcome does come from `ok`.
        QTest::newRow("done") << QJsonObject {{"type", "done"}, {"ok", true}, {"summary", "All set"}}
                              << QStringList {page.arg("done", "true,\"All set\"")};
        // An empty list means the event is readable but the page is told nothing.
        QTest::newRow("tool start") << QJsonObject {{"type", "tool_start"}, {"name", "search"}} << QStringList {};
        QTest::newRow("connect") << QJsonObject {{"type", "connect"}, {"url", "https://a.example/ok"}}
                                 << QStringList {};
    }

    void eventsBecomePageCalls()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QStringList, scripts);
        QStringList made;
        // `value()` is taken unchecked, so a row's event must be one that `read` accepts.
        for (const AgentPageCall& call : AgentPageCall::forEvent(AgentEvent::read(event).value()))
            made << AppCoordinator::js(call.function, call.arguments);
        // Comparing whole lists also fixes the order, `setRequest` before `setPlan`, and fails on
        // an extra call.
        QCOMPARE(made, scripts);
    }
};

QTEST_GUILESS_MAIN(AgentPageCallTests)
#include "AgentPageCallTests.moc"
