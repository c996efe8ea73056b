// SPDX-License-Identifier: Apache-2.0

#include "ZorvikBridge/records/AgentEvent.h"
#include "ZorvikBridge/records/BrainReply.h"
#include "ZorvikBridge/records/BrainRequest.h"
#include "ZorvikBridge/records/BrainState.h"
#include "ZorvikBridge/records/Nudge.h"
#include "ZorvikBridge/records/RealtimeTicket.h"
#include "ZorvikBridge/records/TurnOrigin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

namespace {

// A JSON text as the value a reader gets; "null", numbers and strings included.
QJsonValue json(const char* text)
{
    // QJsonDocument parses an array or object as a whole text, so the brackets let a bare scalar
    // through: "7" becomes [7], and the first element is the value wanted.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]");
    // A text that fails to parse gives a null document. Stopping here keeps a typo in a table from
    // turning into an undefined value, which could satisfy a row that expects a refusal for the
    // wrong reason.
    if (!document.isArray())
        qFatal("bad JSON in a test table: %s", text);
    return document.array().first();
}

using Reply = std::optional<BrainReply>;

} // namespace

// Checks how each record is read from JSON and how a request is written, mostly through tables.
// QtTest runs each slot once per row of the slot named the same with _data, and the columns
// fetched must match in name and type those added there. Two outcomes are kept apart throughout:
// an empty optional means the value was refused, while a record holding defaults means it was read
// but some or all of its fields were absent or unusable.
class BrainRecordsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Reply>("expected");

        const BrainAction type {.kind = "type", .text = "hello"};
        // An object with no known keys still reads, as a default reply. Keys match by exact case,
        // so "State" below counts as unknown and is ignored.
        QTest::newRow("empty object") << "{}" << Reply(BrainReply {});
        QTest::newRow("state null") << R"({"state": null})" << Reply(BrainReply {});
        QTest::newRow("state number") << R"({"state": 3})" << Reply(BrainReply {});
        QTest::newRow("State spelt otherwise") << R"({"State": "acting"})" << Reply(BrainReply {});
        QTest::newRow("every field") << R"({"reply": "Hi", "state": "acting", "spoken": true,
            "actions": [{"kind": "type", "text": "hello"}], "points": [{"x": 0.5, "y": 1, "label": "Go"}]})"
                                     << Reply(BrainReply {.reply = "Hi",
                                            .state = "acting",
                                            .actions = {type},
                                            .points = {{.x = 0.5, .y = 1, .label = "Go"}},
                                            .spoken = true});
        // Actions are all or nothing: the first is good, but the number in the second one's combo
        // empties the whole list. The text, the state and the points are read independently and
        // survive, and the empty point object becomes a default point.
        QTest::newRow("one bad action empties the list, nothing else")
            << R"({"reply": "Hi", "state": "acting", "points": [{}],
                  "actions": [{"kind": "type", "text": "hello"}, {"kind": "key", "combo": 5}]})"
            << Reply(BrainReply {.reply = "Hi", .state = "acting", .points = {GuidePoint {}}});
        QTest::newRow("actions as an object")
            << R"({"actions": {"kind": "type", "text": "a"}})" << Reply(BrainReply {});
        QTest::newRow("action without kind") << R"({"actions": [{"text": "a"}]})" << Reply(BrainReply {});
        QTest::newRow("action that is not an object")
            << R"({"actions": [{"kind": "type"}, "type"]})" << Reply(BrainReply {});
        // A coordinate of the wrong type spoils its action, and with it the list, even though y is
        // good.
        QTest::newRow("string coordinate")
            << R"({"actions": [{"kind": "click", "x": "10", "y": 2}]})" << Reply(BrainReply {});
        QTest::newRow("integer and fraction") << R"({"actions": [{"kind": "click", "x": 10, "y": 20.5}]})"
                                              << Reply(BrainReply {.actions = {{.kind = "click", .x = 10, .y = 20.5}}});
        // Null is treated as a missing key, not as a wrong type, so this action stays with x
        // unset.
        QTest::newRow("null coordinate is absent")
            << R"({"actions": [{"kind": "move", "x": null}]})" << Reply(BrainReply {.actions = {{.kind = "move"}}});
        // The kind is kept in the spelling it arrived in; reading does not lower its case.
        QTest::newRow("kind in capitals reads") << R"({"actions": [{"kind": "TYPE", "text": "a"}]})"
                                                << Reply(BrainReply {.actions = {{.kind = "TYPE", .text = "a"}}});
        // Points are read more leniently than actions: a field of the wrong type is dropped and
        // the point stays with its defaults. An element that is not an object, such as the 7 or
        // the null in the next rows, still empties the whole list.
        QTest::newRow("point with a string x stays")
            << R"({"points": [{"x": "0.5", "label": 4}]})" << Reply(BrainReply {.points = {GuidePoint {}}});
        QTest::newRow("point list with a number") << R"({"points": [{"x": 0.5}, 7]})" << Reply(BrainReply {});
        QTest::newRow("point list with null") << R"({"points": [null]})" << Reply(BrainReply {});
        // Only screen_x is a known key here, so 100 is read and the camel-case screenY is ignored.
        QTest::newRow("snake-case coordinates only")
            << R"({"points": [{"screen_x": 100, "screenY": 200}]})" << Reply(BrainReply {.points = {{.screenX = 100}}});
        // Only a JSON true sets spoken; the number 1 and the string "true" both leave it false.
        QTest::newRow("spoken 1") << R"({"spoken": 1})" << Reply(BrainReply {});
        QTest::newRow("spoken string") << R"({"spoken": "true"})" << Reply(BrainReply {});
        // From here on the value itself is not an object, so the reader returns an empty optional
        // in place of a default reply.
        QTest::newRow("array") << "[]" << Reply();
        QTest::newRow("string") << R"("reply")" << Reply();
        QTest::newRow("null") << "null" << Reply();
        QTest::newRow("number") << "1" << Reply();
    }

    void replies()
    {
        QFETCH(QString, text);
        QFETCH(Reply, expected);
        // The temporary byte array lives until the end of this full statement, so the pointer
        // stays valid while json() parses it.
        QCOMPARE(BrainReply::read(json(text.toUtf8().constData())), expected);
    }

    void typeTargets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("target");
        QTest::newRow("type") << "type" << true;
        // Case is ignored but the whole word has to match, which is why "typing" further down is
        // no target.
        QTest::newRow("Type") << "Type" << true;
        QTest::newRow("TYPE") << "TYPE" << true;
        QTest::newRow("typing") << "typing" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("point") << "point" << false;
    }

    void typeTargets()
    {
        QFETCH(QString, kind);
        QFETCH(bool, target);
        QCOMPARE(GuidePoint {.kind = kind}.isTypeTarget(), target);
    }

    void guidePointEquality()
    {
        const GuidePoint a {.x = 0.1, .y = 0.2, .screenX = 5, .label = "A"};
        GuidePoint b = a;
        QCOMPARE(a, b);
        // Clearing one optional coordinate is enough to make the points differ: an unset value
        // does not equal 5.
        b.screenX.reset();
        QVERIFY(!(a == b));
        // NaN never equals itself, so a point holding one is unequal even to itself. Code that
        // looks for such a point by equality will not find it.
        const GuidePoint notANumber {.x = std::nan("")};
        QVERIFY(!(notANumber == notANumber));
    }

    void aTurnIsWrittenWithExactlyItsThreeKeys()
    {
        const QByteArray typed = BrainRequest {"what's on my screen?", true, TurnOrigin::user}.toJson();
        // Comparing parsed objects ignores key order and spacing, yet still fails on an extra,
        // missing or renamed key.
        QCOMPARE(QJsonDocument::fromJson(typed).object(),
            (QJsonObject {{"text", "what's on my screen?"}, {"wantsSpeech", true}, {"source", "user"}}));
        // Quotes, a newline and the U+2028 line separator must come back unchanged, so the writer
        // has to escape whatever JSON requires. This turn also covers the other origin and a false
        // wantsSpeech.
        const QByteArray relayed = BrainRequest {"line \"1\"\n\u2028end", false, TurnOrigin::relay}.toJson();
        QCOMPARE(QJsonDocument::fromJson(relayed).object(),
            (QJsonObject {{"text", "line \"1\"\n\u2028end"}, {"wantsSpeech", false}, {"source", "relay"}}));
    }

    void states_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<BrainState>>("expected");

        // first_run is the one key a state cannot do without; with it alone, the other fields keep
        // their defaults.
        QTest::newRow("first_run only") << R"({"first_run": false})" << std::optional(BrainState {});
        // The expected state is filled by position: first run, name, gestures, observing, quiet.
        // Four of these are booleans, so reordering the struct's fields would still compile but
        // change what this row checks.
        QTest::newRow("every field")
            << R"({"first_run": true, "assistant_name": "Ada", "gestures": true, "observing": false, "quiet": true})"
            << std::optional(BrainState {true, "Ada", true, false, true});
        // A null name and a numeric gestures are dropped to their defaults without refusing the
        // record.
        QTest::newRow("name null, gestures 1") << R"({"first_run": true, "assistant_name": null, "gestures": 1})"
                                               << std::optional(BrainState {.firstRun = true});
        QTest::newRow("name a number") << R"({"first_run": false, "assistant_name": 7})"
                                       << std::optional(BrainState {});
        // Anything but a JSON boolean for first_run refuses the whole state, in contrast to the
        // optional fields above.
        QTest::newRow("first_run string") << R"({"first_run": "true"})" << std::optional<BrainState>();
        QTest::newRow("first_run 1") << R"({"first_run": 1})" << std::optional<BrainState>();
        QTest::newRow("first_run null") << R"({"first_run": null})" << std::optional<BrainState>();
        QTest::newRow("first_run missing") << R"({"assistant_name": "Ada"})" << std::optional<BrainState>();
        QTest::newRow("not an object") << R"([{"first_run": true}])" << std::optional<BrainState>();
    }

    void states()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<BrainState>, expected);
        QCOMPARE(BrainState::read(json(text.toUtf8().constData())), expected);
    }

    void nudgesAndSteps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        // Each text carries the keys of both records, text and state for a nudge, id and title for
        // a step, so one expected result serves both readers. A failing row therefore has to break
        // both pairs: the next one lacks state and title.
        QTest::newRow("both") << R"({"text": "a", "state": "speaking", "id": "1", "title": "t"})" << true;
        QTest::newRow("one missing") << R"({"text": "a", "id": "1"})" << false;
        QTest::newRow("wrong type") << R"({"text": "a", "state": 1, "id": "1", "title": 2})" << false;
        QTest::newRow("null") << R"({"text": null, "state": "s", "id": null, "title": "t"})" << false;
        QTest::newRow("not an object") << R"("a")" << false;
    }

    void nudgesAndSteps()
    {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        const QJsonValue value = json(text.toUtf8().constData());
        QCOMPARE(Nudge::read(value).has_value(), reads);
        QCOMPARE(AgentStep::read(value).has_value(), reads);
    }

    void tickets()
    {
        const std::optional<RealtimeTicket> empty = RealtimeTicket::read(json("{}"));
        QVERIFY(empty);
        // Comparing with a default ticket shows that nothing was set, but would pass whatever the
        // defaults were, so the lines below pin their actual values.
        QCOMPARE(*empty, RealtimeTicket {});
        QVERIFY(!empty->available);
        QCOMPARE(empty->url, "wss://api.openai.com/v1/realtime");
        QCOMPARE(empty->model, "gpt-realtime");
        QCOMPARE(empty->voice, "marin");
        QCOMPARE(empty->token, std::nullopt);
        QCOMPARE(empty->why, std::nullopt);
        QCOMPARE(empty->context, std::nullopt);

        // Each field falls back on its own: the number 1 does not count as available, the numeric
        // token is dropped and the null model returns to its default, while the url and the reason
        // are kept.
        const std::optional<RealtimeTicket> odd
            = RealtimeTicket::read(json("{\"available\": 1, \"token\": 5, \"url\": \"wss://x/v1/realtime\", \"model\": "
                                        "null, \"why\": \"Later.\"}"));
        QVERIFY(odd);
        QVERIFY(!odd->available);
        QCOMPARE(odd->token, std::nullopt);
        QCOMPARE(odd->url, "wss://x/v1/realtime");
        QCOMPARE(odd->model, "gpt-realtime");
        QCOMPARE(odd->why, std::optional<QString>("Later."));

        QCOMPARE(RealtimeTicket::read(json("[]")), std::nullopt);
        QCOMPARE(RealtimeTicket::read(json("null")), std::nullopt);
    }

    void events()
    {
        // An event without a type still reads, as a default event, so callers have to be ready for
        // one.
        const std::optional<AgentEvent> untyped = AgentEvent::read(json("{}"));
        QVERIFY(untyped);
        QCOMPARE(*untyped, AgentEvent {});

        // The number as the second step's title refuses that step, and one refused step leaves the
        // whole list unset. The request beside it is still read.
        const std::optional<AgentEvent> plan = AgentEvent::read(json(
            R"({"type": "plan", "request": "book it", "steps": [{"id": "1", "title": "Open"}, {"id": "2", "title": 3}]})"));
        QVERIFY(plan);
        QCOMPARE(plan->request, std::optional<QString>("book it"));
        QCOMPARE(plan->steps, std::nullopt);

        // Repeated ids are neither merged nor rejected; both steps are kept in the order sent.
        const std::optional<AgentEvent> steps = AgentEvent::read(
            json(R"({"type": "plan", "steps": [{"id": "1", "title": "Open"}, {"id": "1", "title": "Again"}]})"));
        QCOMPARE(steps->steps, (std::optional<QList<AgentStep>>({{"1", "Open"}, {"1", "Again"}})));

        // The numeric kind is dropped and its point kept with defaults. "yes" and 1 are no
        // booleans, so on and met stay unset, which is distinct from false.
        const std::optional<AgentEvent> points = AgentEvent::read(
            json(R"({"type": "points", "on": "yes", "met": 1, "points": [{"label": "A"}, {"kind": 2}]})"));
        QCOMPARE(points->points, (std::optional<QList<GuidePoint>>({{.label = "A"}, {}})));
        QCOMPARE(points->on, std::nullopt);
        QCOMPARE(points->met, std::nullopt);
        // An element that is not an object leaves the list unset here, whereas a reply in the same
        // case ends up with an empty list.
        QCOMPARE(AgentEvent::read(json(R"({"type": "points", "points": [{}, "x"]})"))->points, std::nullopt);

        // The unknown key is ignored whatever its value, and a false ok has to arrive as false,
        // not as unset.
        const std::optional<AgentEvent> every = AgentEvent::read(json(
            R"({"type": "x", "id": "i", "title": "t", "met": true, "detail": "d", "ok": false, "summary": "s",
                "name": "n", "label": "l", "app": "a", "url": "u", "on": true, "unknown": [1, 2]})"));
        QCOMPARE(*every,
            (AgentEvent {.type = "x",
                .id = "i",
                .title = "t",
                .met = true,
                .detail = "d",
                .ok = false,
                .summary = "s",
                .name = "n",
                .label = "l",
                .app = "a",
                .url = "u",
                .on = true}));

        QCOMPARE(AgentEvent::read(json("7")), std::nullopt);
    }
};

// This main creates no application object, so a test that needs an event loop would need a
// different macro. The moc include below is required because a class with Q_OBJECT is defined in a
// source file.
QTEST_APPLESS_MAIN(BrainRecordsTests)
#include "BrainRecordsTests.moc"
