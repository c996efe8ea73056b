// SPDX-License-Identifier: Apache-2.0

// The `zorvik` executable of this build while the brain works on its own: an agent's plan opens the agent
// screen with the user's request and the steps, each step's start and outcome shows there as it comes, and the
// agent dock appears at the screen's right edge and is loaded again when the run is done, and a dock page that
// keeps failing is let go; a nudge the brain has for an idle user is spoken, and one that comes while a turn runs
// waits until the turn is over.
// One app serves them all, in order.
#include "Support/EndToEnd/ZorvikUser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <algorithm>

namespace {

// The brain's agent screen: it writes what the app tells it into the page, where the user reads it, and
// sends each new reading back to the brain (POST /agent-page), for the test to see what the page showed. The
// readings travel on concurrent requests, so each carries its number and the newest one counts.
const char* const agentPage = R"page(<!doctype html>
<html><head><meta charset="utf-8"><title>agent</title></head>
<body><h1 id="request">No plan yet</h1><ul id="steps"></ul><p id="outcome"></p>
<script>
var titles = {};
var readings = 0;
function report() {
  var lines = [document.getElementById("request").textContent];
  document.querySelectorAll("#steps li").forEach(function (li) { lines.push(li.textContent); });
  lines.push(document.getElementById("outcome").textContent);
  fetch("/agent-page", {method: "POST", headers: {"Content-Type": "application/json"},
                        body: JSON.stringify({reading: ++readings, lines: lines})});
}
function step(id, text) {
  var li = document.getElementById("step-" + id);
  if (li) li.textContent = text + titles[id];
}
window.agent = {
  setRequest: function (request) { document.getElementById("request").textContent = request; report(); },
  setPlan: function (steps) {
    var list = document.getElementById("steps");
    list.textContent = "";
    steps.forEach(function (s) {
      titles[s.id] = s.title;
      var li = document.createElement("li");
      li.id = "step-" + s.id;
      li.textContent = "To do: " + s.title;
      list.appendChild(li);
    });
    report();
  },
  stepStart: function (id) { step(id, "Working on: "); report(); },
  stepResult: function (id, met, detail) {
    step(id, met ? "Done: " : "Failed: ");
    document.getElementById("step-" + id).textContent += " (" + detail + ")";
    report();
  },
  done: function (ok, summary) {
    document.getElementById("outcome").textContent = (ok ? "Finished: " : "Stopped: ") + summary;
    report();
  }
};
</script></body></html>)page";

QJsonObject events(const QJsonArray& list)
{
    return QJsonObject {{"json", QJsonObject {{"events", list}}}};
}

// One poll's answer with `list`, then nothing more.
QJsonArray once(const QJsonArray& list)
{
    return QJsonArray {events(list), events({})};
}

QJsonObject nudges(const QJsonArray& list)
{
    return QJsonObject {{"json", QJsonObject {{"nudges", list}}}};
}

} // namespace

class AgentAndNudgeTests : public QObject {
    Q_OBJECT

    std::unique_ptr<ZorvikUser> user;
    QTemporaryDir scratch;

    // The lines the agent page showed last (its request, each step, the outcome); empty before it reported.
    QStringList agentPageLines() const
    {
        QJsonObject newest;
        for (const QJsonObject& report : user->requests(QStringLiteral("POST"), QStringLiteral("/agent-page"))) {
            const QJsonObject body
                = QJsonDocument::fromJson(report.value(QStringLiteral("body")).toString().toUtf8()).object();
            if (body.value(QStringLiteral("reading")).toInt() > newest.value(QStringLiteral("reading")).toInt())
                newest = body;
        }
        QStringList lines;
        for (const QJsonValue& line : newest.value(QStringLiteral("lines")).toArray())
            lines << line.toString();
        return lines;
    }

    bool agentPageShows(const QStringList& lines) const
    {
        return ZorvikUser::waitUntil([&] { return agentPageLines() == lines; }, ZorvikUser::turnWait);
    }

    int timesSpoken(const QString& sentence) const
    {
        return int(std::ranges::count_if(user->requests(QStringLiteral("POST"), QStringLiteral("/speech")),
            [&](const QJsonObject& request) { return ZorvikUser::bodyText(request) == sentence; }));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        user = std::make_unique<ZorvikUser>();
        ZorvikUser::Options options;
        options.routes[QStringLiteral("GET /screen/agent")]
            = QJsonObject {{"text", QString::fromUtf8(agentPage)}, {"content_type", "text/html; charset=utf-8"}};
        QVERIFY(user->start(options));
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && user)
            qWarning().noquote() << user->failureReport();
    }

    // A plan opens the agent screen with it and shows the dock; its steps' progress follows on the screen; the
    // dock's page is loaded again when the run is done.
    void anAgentsPlanAndStepsShowOnItsScreenAndTheDock()
    {
        const QString request = QStringLiteral("Book a table for two on Friday");
        const QJsonArray steps {QJsonObject {{"id", "s1"}, {"title", "Find a restaurant"}},
            QJsonObject {{"id", "s2"}, {"title", "Reserve the table"}}};
        QVERIFY(user->requests(QStringLiteral("GET"), QStringLiteral("/dock")).isEmpty());
        // The plan and its first step's start in one poll: they are applied in order.
        user->setRoute(QStringLiteral("GET /agent-events"),
            once({QJsonObject {{"type", "plan"}, {"request", request}, {"steps", steps}},
                QJsonObject {{"type", "step_start"}, {"id", "s1"}, {"title", "Find a restaurant"}}}));
        QVERIFY2(agentPageShows({request, "Working on: Find a restaurant", "To do: Reserve the table", ""}),
            qPrintable(agentPageLines().join(u'|')));
        QVERIFY(user->waitForRequest(QStringLiteral("GET"), QStringLiteral("/screen/agent")));
        QCOMPARE(user->requests(QStringLiteral("GET"), QStringLiteral("/screen/agent")).size(), 1);

        // The dock stands at the right edge of the screen, collapsed to its rail, and shows the brain's page.
        const QImage screen = ZorvikUser::screenshot();
        const std::optional<ZorvikUser::Seen> dock = user->waitFor([](const ZorvikUser::Seen& one) {
            return one.name == u"Zorvik agents" && one.rect.isValid() && one.rect.width() > 0;
        });
        QVERIFY2(dock, "the dock did not show");
        QVERIFY2(dock->rect.right() >= screen.width() - 40 && dock->rect.right() < screen.width()
                && dock->rect.width() <= 64,
            qPrintable(QStringLiteral("%1,%2 %3x%4")
                           .arg(dock->rect.x())
                           .arg(dock->rect.y())
                           .arg(dock->rect.width())
                           .arg(dock->rect.height())));
        QVERIFY(user->waitForRequest(QStringLiteral("GET"), QStringLiteral("/dock")));

        user->setRoute(QStringLiteral("GET /agent-events"),
            once({QJsonObject {{"type", "step_result"}, {"id", "s1"}, {"met", true}, {"detail", "Chez Anna"}},
                QJsonObject {{"type", "step_start"}, {"id", "s2"}}}));
        QVERIFY2(agentPageShows({request, "Done: Find a restaurant (Chez Anna)", "Working on: Reserve the table", ""}),
            qPrintable(agentPageLines().join(u'|')));

        const qsizetype docks = user->requests(QStringLiteral("GET"), QStringLiteral("/dock")).size();
        user->setRoute(QStringLiteral("GET /agent-events"),
            once({QJsonObject {{"type", "step_result"}, {"id", "s2"}, {"met", false}, {"detail", "fully booked"}},
                QJsonObject {{"type", "done"}, {"ok", false}, {"summary", "No table was free"}}}));
        QVERIFY2(agentPageShows({request, "Done: Find a restaurant (Chez Anna)",
                     "Failed: Reserve the table (fully booked)", "Stopped: No table was free"}),
            qPrintable(agentPageLines().join(u'|')));
        // Done: the dock's page is fetched again, to show what the brain now has.
        QVERIFY(user->waitForRequest(QStringLiteral("GET"), QStringLiteral("/dock"), docks));
        // The agent screen was opened once and kept.
        QCOMPARE(user->requests(QStringLiteral("GET"), QStringLiteral("/screen/agent")).size(), 1);
        // Every scripted answer starts over when the brain's script changes: these are done with.
        user->setRoute(QStringLiteral("GET /agent-events"), QJsonValue());
    }

    // A dock page the brain refuses, whose script calls the app without pause: the dock asks for it a few times,
    // less and less often, then stops and says why; none of the page's calls reaches the brain.
    void aRefusedDockPageIsAskedForLessAndThenNotAtAll()
    {
        const auto docks = [this] { return user->requests(QStringLiteral("GET"), QStringLiteral("/dock")).size(); };
        const auto calls = [this] { return user->requests(QStringLiteral("POST"), QStringLiteral("/rpc")).size(); };
        const qsizetype docksBefore = docks();
        const qsizetype callsBefore = calls();
        user->setRoute(QStringLiteral("GET /dock"),
            QJsonObject {{"status", 401},
                {"text",
                    "<!doctype html><p>Unauthorized</p><script>"
                    "setInterval(function () { window.pywebview.api.x(); }, 50);</script>"},
                {"content_type", "text/html"}});
        user->setRoute(QStringLiteral("GET /agent-events"),
            once({QJsonObject {{"type", "plan"}, {"request", "Tidy the desktop"}, {"steps", QJsonArray()}}}));
        QVERIFY(user->waitForLog(QStringLiteral("AgentDock: the agents page failed 5 times in a row (The brain "
                                                "refused the agents page (HTTP 401).)")));
        QCOMPARE(docks() - docksBefore, 5);
        // The run ends, which would reload the dock; long enough for more than twice the wait before the last
        // attempt: the agent events are polled every 0.7 seconds.
        user->setRoute(QStringLiteral("GET /agent-events"),
            once({QJsonObject {{"type", "done"}, {"ok", true}, {"summary", "Tidy"}}}));
        const qsizetype polls = user->requests(QStringLiteral("GET"), QStringLiteral("/agent-events")).size();
        QVERIFY(ZorvikUser::waitUntil(
            [&] { return user->requests(QStringLiteral("GET"), QStringLiteral("/agent-events")).size() >= polls + 15; },
            ZorvikUser::turnWait));
        QCOMPARE(docks() - docksBefore, 5);
        QCOMPARE(calls() - callsBefore, 0);
        user->setRoute(QStringLiteral("GET /agent-events"), QJsonValue());
        user->setRoute(QStringLiteral("GET /dock"), QJsonValue());
    }

    // A nudge for an idle user is spoken at once; a nudge while a turn runs waits for the turn's answer.
    void nudgesComeWhenTheUserIsIdle()
    {
        const QString first = QStringLiteral("Your meeting with Dana starts in ten minutes");
        user->setRoute(QStringLiteral("GET /nudges"),
            QJsonArray {nudges({QJsonObject {{"text", first}, {"state", "speaking"}}}), nudges({})});
        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/speech"), first));
        QCOMPARE(timesSpoken(first), 1);
        // Every scripted answer starts over when the brain's script changes: this one is done with.
        user->setRoute(QStringLiteral("GET /nudges"), QJsonValue());

        // A question whose answer the brain takes its time over.
        const QString released = scratch.filePath(QStringLiteral("release-answer"));
        user->setRoute(QStringLiteral("POST /command"),
            QJsonObject {{"hold", released},
                {"json",
                    QJsonObject {{"reply", "It is sunny"}, {"state", "speaking"}, {"actions", QJsonArray()},
                        {"points", QJsonArray()}, {"spoken", false}}}});
        QVERIFY(user->ask(QStringLiteral("how is the weather")));
        QVERIFY(user->waitForText(
            QStringLiteral("POST"), QStringLiteral("/command"), QStringLiteral("how is the weather")));
        user->moveTo(QPoint(640, 600));

        // The brain has a nudge now; while the answer is awaited it is not even asked for, let alone spoken.
        const QString second = QStringLiteral("Remember to water the plants");
        const qsizetype asked = user->requests(QStringLiteral("GET"), QStringLiteral("/nudges")).size();
        user->setRoute(QStringLiteral("GET /nudges"),
            QJsonArray {nudges({QJsonObject {{"text", second}, {"state", "speaking"}}}), nudges({})});
        // Long enough for two nudge polls: the agent events are polled every 0.7 seconds.
        const qsizetype polls = user->requests(QStringLiteral("GET"), QStringLiteral("/agent-events")).size();
        QVERIFY(ZorvikUser::waitUntil(
            [&] { return user->requests(QStringLiteral("GET"), QStringLiteral("/agent-events")).size() >= polls + 10; },
            ZorvikUser::turnWait));
        QCOMPARE(user->requests(QStringLiteral("GET"), QStringLiteral("/nudges")).size(), asked);

        QFile release(released);
        QVERIFY(release.open(QIODevice::WriteOnly));
        release.close();
        QVERIFY(user->waitForText(QStringLiteral("POST"), QStringLiteral("/speech"), second));
        // The answer was spoken first, the nudge after it.
        QStringList spoken;
        for (const QJsonObject& request : user->requests(QStringLiteral("POST"), QStringLiteral("/speech")))
            spoken << ZorvikUser::bodyText(request);
        QVERIFY2(spoken.indexOf(QStringLiteral("It is sunny")) >= 0
                && spoken.indexOf(QStringLiteral("It is sunny")) < spoken.indexOf(second),
            qPrintable(spoken.join(u'|')));
        QCOMPARE(timesSpoken(second), 1);
    }
};

QTEST_GUILESS_MAIN(AgentAndNudgeTests)
#include "AgentAndNudgeTests.moc"
