// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/AgentPortal.h"
#include "ZorvikBridge/AgentProgress.h"

#include <QTest>

using Events = QList<AgentEvent>;
using Lines = QList<std::optional<QString>>;

namespace {

// The fixed request text matters only to the portal rows, where it comes back as the first
// argument of agentPlan; the progress lines never show it.
AgentEvent plan(QList<AgentStep> steps)
{
    return {.type = "plan", .request = "Book the flight", .steps = std::move(steps)};
}

// A missing id or title stays std::nullopt, which the rows below tell apart from an empty string.
AgentEvent stepStart(std::optional<QString> id, std::optional<QString> title = std::nullopt)
{
    return {.type = "step_start", .id = std::move(id), .title = std::move(title)};
}

} // namespace

// Both tests are table-driven. The first feeds a sequence of events to one AgentProgress, because
// a line can depend on an earlier plan; the second checks AgentPortal::call on single events, with
// no state between them.
class AgentProgressTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<Events>("events");
        // One entry is expected per event: std::nullopt means the event yields no line, while ""
        // is a line that is empty.
        QTest::addColumn<Lines>("lines");

        const QList<AgentStep> three {{"a", "Open the page"}, {"b", "Fill the form"}, {"c", "Send it"}};
        QTest::newRow("plan without steps") << Events {AgentEvent {.type = "plan"}} << Lines {"Planning\u2026"};
        QTest::newRow("one step") << Events {plan({{"a", "A"}})} << Lines {"Planning \u2014 1 step"};
        // The place counts from one, so "b" at index 1 gives 2/3, and the plan's title wins over
        // the event's.
        QTest::newRow("steps by the plan's title") << Events {plan(three),
            stepStart("b", "Another title")} << Lines {"Planning \u2014 3 steps", "Step 2/3 \u2014 Fill the form"};
        // The duplicate still counts towards the total of 3, but the lookup stops at the first
        // "a".
        QTest::newRow("repeated id keeps the first title and place")
            << Events {plan({{"a", "First"}, {"b", "B"}, {"a", "Second"}}), stepStart("a")}
            << Lines {"Planning \u2014 3 steps", "Step 1/3 \u2014 First"};
        // An id outside the plan gets no place: its own title is used, or an empty line if it has
        // none.
        QTest::newRow("unknown step") << Events {plan(three), stepStart("z", "Elsewhere"), stepStart("y")}
                                      << Lines {"Planning \u2014 3 steps", "Elsewhere", ""};
        // Unlike an unknown id, a missing id with no title gives no line at all.
        QTest::newRow("step without id") << Events {stepStart(std::nullopt, "Loose"), stepStart(std::nullopt)}
                                         << Lines {"Loose", std::nullopt};
        QTest::newRow("tools") << Events {AgentEvent {.type = "tool_start", .name = "browser", .label = "Browsing"},
            AgentEvent {.type = "tool_start", .name = "browser"}, AgentEvent {.type = "tool_start"}}
                               << Lines {"Browsing", "browser", std::nullopt};
        // The empty line for done does not clear the steps, so "c" is still found as 3/3.
        QTest::newRow("done keeps the plan") << Events {plan(three), AgentEvent {.type = "done"}, stepStart("c")}
                                             << Lines {"Planning \u2014 3 steps", "", "Step 3/3 \u2014 Send it"};
        // "b" belonged only to the replaced plan, so its event's own title is shown without a
        // place.
        QTest::newRow("a new plan replaces the old") << Events {plan(three), plan({{"x", "X"}}),
            stepStart("b", "B")} << Lines {"Planning \u2014 3 steps", "Planning \u2014 1 step", "B"};
        QTest::newRow("empty plan empties") << Events {plan(three), AgentEvent {.type = "plan"},
            stepStart("a", "Loose")} << Lines {"Planning \u2014 3 steps", "Planning\u2026", "Loose"};
        QTest::newRow("other types") << Events {AgentEvent {.type = "connect"}, AgentEvent {.type = "wake"},
            AgentEvent {.type = "points"}, AgentEvent {}}
                                     << Lines {std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }

    void lines()
    {
        QFETCH(Events, events);
        QFETCH(Lines, lines);
        // A fresh object for each row keeps one row's plan out of the next.
        AgentProgress progress;
        Lines actual;
        for (const AgentEvent& event : events)
            actual.append(progress.line(event));
        QCOMPARE(actual, lines);
    }

    void portalCalls_data()
    {
        QTest::addColumn<AgentEvent>("event");
        QTest::addColumn<std::optional<QString>>("call");

        // The guards make the script do nothing when the page lacks the object or the function.
        // Both values go into a single arg() call, so a percent sign in the arguments is not taken
        // for a placeholder.
        const auto call = [](const QString& function, const QString& arguments) {
            return std::optional<QString>(
                QString("window.halvo && window.halvo.%1 && window.halvo.%1(%2)").arg(function, arguments));
        };
        QTest::newRow("plan") << plan({{"a", "Go to https://x.example/a"}})
                              << call("agentPlan",
                                     "\"Book the flight\",[{\"id\":\"a\",\"title\":\"Go to https://x.example/a\"}]");
        QTest::newRow("empty plan") << AgentEvent {.type = "plan"} << call("agentPlan", R"("",[])");
        // The quotes inside the id must come out escaped, so that the whole text remains one
        // string argument.
        QTest::newRow("step start") << stepStart("a\"); alert(1); (\"")
                                    << call("agentStepStart", "\"a\\\"); alert(1); (\\\"\"");
        QTest::newRow("step start without id") << stepStart(std::nullopt, "t") << std::optional<QString>();
        QTest::newRow("step result") << AgentEvent {.type = "step_result", .id = "a", .met = true}
                                     << call("agentStepResult", R"("a",true)");
        // An unset result is passed as false, not left out.
        QTest::newRow("step result, met unknown")
            << AgentEvent {.type = "step_result", .id = "a"} << call("agentStepResult", R"("a",false)");
        QTest::newRow("done") << AgentEvent {.type = "done", .ok = true, .summary = "Booked."}
                              << call("agentDone", R"(true,"Booked.")");
        QTest::newRow("done bare") << AgentEvent {.type = "done"} << call("agentDone", R"(false,"")");
        // Without an app name, the call falls back to "this app".
        QTest::newRow("connect") << AgentEvent {.type = "connect", .url = "https://approve.example/x"}
                                 << call("askConnect", "\"this app\",\"https://approve.example/x\"");
        QTest::newRow("connect, other scheme")
            << AgentEvent {.type = "connect", .url = "http://approve.example"} << std::optional<QString>();
        // The scheme match is case-sensitive: capitals give no call, even with an app named.
        QTest::newRow("connect, capitals")
            << AgentEvent {.type = "connect", .app = "Mail", .url = "HTTPS://a.example"} << std::optional<QString>();
        // Tool events do produce a progress line, but no portal call.
        QTest::newRow("tool") << AgentEvent {.type = "tool_start", .name = "x"} << std::optional<QString>();
    }

    void portalCalls()
    {
        QFETCH(AgentEvent, event);
        QFETCH(std::optional<QString>, call);
        QCOMPARE(AgentPortal::call(event), call);
    }
};

QTEST_APPLESS_MAIN(AgentProgressTests)
#include "AgentProgressTests.moc"
