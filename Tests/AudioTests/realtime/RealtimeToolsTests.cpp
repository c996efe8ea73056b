// SPDX-License-Identifier: Apache-2.0

#include "Support/Audio/RealtimeRig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>
#include <QTest>

#include <mutex>

namespace {

using J = RealtimeRig;

// A relay whose answers the test gives, call by call, in any order.
class ScriptedRelay {
public:
    // Each call appends its argument and its promise in one locked step, so the same index finds
    // both. The voice may call this on a thread other than the test's.
    RealtimeVoice::Relay relay()
    {
        return [this](const QString& argument) {
            auto promise = std::make_shared<QPromise<QString>>();
            // Started before the future is given away, so the caller sees a running call that has
            // no answer yet.
            promise->start();
            std::lock_guard guard(lock);
            arguments.append(argument);
            promises.append(promise);
            return promise->future();
        };
    }

    QStringList calls() const
    {
        std::lock_guard guard(lock);
        return arguments;
    }

    // The index is the order of calls, starting at 0. The call must already have been made, so the
    // tests wait on calls first.
    void answer(int call, const QString& text)
    {
        std::shared_ptr<QPromise<QString>> promise;
        {
            std::lock_guard guard(lock);
            promise = promises.at(call);
        }
        // Outside the lock on purpose: finishing can run continuations at once, and one that
        // called the relay again would block on the same mutex.
        promise->addResult(text);
        promise->finish();
    }

    // Ends a call without a result, the way a relay does that gave up. The promise is still
    // finished, so anyone waiting on the future is released.
    void cancel(int call)
    {
        std::shared_ptr<QPromise<QString>> promise;
        {
            std::lock_guard guard(lock);
            promise = promises.at(call);
        }
        promise->future().cancel();
        promise->finish();
    }

private:
    mutable std::mutex lock;
    QStringList arguments;
    // QPromise can be moved but not copied, so the list and the relay's lambda share it through a
    // pointer.
    QList<std::shared_ptr<QPromise<QString>>> promises;
};

QJsonObject parsed(const QByteArray& singleQuoted)
{
    return J::json(singleQuoted.constData());
}

// The outputs the server received, as (call id, output) pairs in arrival order.
QList<QPair<QString, QString>> outputs(const FakeRealtimeServer& server)
{
    // A typed user text travels as conversation.item.create too, so the item's own type decides
    // what counts as a function output.
    QList<QPair<QString, QString>> found;
    for (const QJsonObject& sent : server.eventsOfType("conversation.item.create")) {
        const QJsonObject item = sent.value("item").toObject();
        if (item.value("type").toString() == "function_call_output")
            found.append({item.value("call_id").toString(), item.value("output").toString()});
    }
    return found;
}

// Event types after the configuration, with the function outputs marked by their call.
QStringList replyTypes(const FakeRealtimeServer& server)
{
    QStringList types;
    for (const QJsonObject& sent : server.events()) {
        const QString type = sent.value("type").toString();
        if (type == "session.update")
            continue;
        const QJsonObject item = sent.value("item").toObject();
        // Writes an output as its call id, for example output c1, so that one list shows both the
        // order of replies and which call each belongs to.
        types.append(item.value("type").toString() == "function_call_output"
                ? QStringLiteral("output ") + item.value("call_id").toString()
                : type);
    }
    return types;
}

} // namespace

// Follows a function call from the server's event to a relay and back. The voice picks the brain
// relay for consult_claude and the memory relay for recall, waits for the future, then sends a
// function_call_output with the same call id followed by a response.create.
class RealtimeToolsTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void callsAreRecognisedAndAnsweredOnce_data()
    {
        QTest::addColumn<QList<QByteArray>>("events");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("callId");

        // The arguments are themselves a string holding JSON. The escaped quotes belong to that
        // inner text, so the voice has to parse twice to reach the request.
        const QByteArray argumentsDone = "{'type':'response.function_call_arguments.done','name':'consult_claude',"
                                         "'call_id':'call_1','arguments':'{\\'request\\':\\'open my mail\\'}'}";
        const QByteArray itemDone = "{'type':'response.output_item.done','item':{'type':'function_call',"
                                    "'name':'consult_claude','call_id':'call_1',"
                                    "'arguments':'{\\'request\\':\\'open my mail\\'}'}}";
        QTest::newRow("arguments done") << QList<QByteArray> {argumentsDone} << "brain"
                                        << "open my mail"
                                        << "call_1";
        QTest::newRow("output item done") << QList<QByteArray> {itemDone} << "brain"
                                          << "open my mail"
                                          << "call_1";
        // The service can announce one call through two different events. They share a call id,
        // which is what keeps the relay from being asked twice.
        QTest::newRow("both events of one call") << QList<QByteArray> {argumentsDone, itemDone} << "brain"
                                                 << "open my mail"
                                                 << "call_1";
        QTest::newRow("the same event twice") << QList<QByteArray> {itemDone, itemDone} << "brain"
                                              << "open my mail"
                                              << "call_1";
        // Here the arguments are an object, not a string. The apostrophe is written as an escape
        // because single quotes stand for double ones in these texts; after trimming, the query
        // is: my sister's name.
        QTest::newRow("recall with arguments as an object")
            << QList<QByteArray> {"{'type':'response.output_item.done','item':{'type':'function_call','name':'recall',"
                                  "'call_id':'call_2','arguments':{'query':'  my sister\\u0027s name \\n'}}}"}
            << "memory"
            << "my sister's name"
            << "call_2";
        // With no name given, the argument's key chooses the tool: query leads to recall, request
        // to consult_claude.
        QTest::newRow("unnamed function call with a query goes to recall")
            << QList<QByteArray> {"{'type':'response.output_item.done','item':{'type':'function_call',"
                                  "'call_id':'call_3','arguments':'{\\'query\\':\\'plans\\'}'}}"}
            << "memory"
            << "plans"
            << "call_3";
        QTest::newRow("unnamed function call with a request goes to consult_claude")
            << QList<QByteArray> {"{'type':'response.output_item.done','item':{'type':'function_call',"
                                  "'call_id':'call_4','arguments':'{\\'request\\':\\'book it\\'}'}}"}
            << "brain"
            << "book it"
            << "call_4";
        QTest::newRow("call id on the item only")
            << QList<QByteArray> {"{'type':'conversation.item.function_call','item':{'type':'function_call',"
                                  "'name':'recall','call_id':'call_5','arguments':'{\\'query\\':\\'tea\\'}'}}"}
            << "memory"
            << "tea"
            << "call_5";
    }

    void callsAreRecognisedAndAnsweredOnce()
    {
        QFETCH(QList<QByteArray>, events);
        QFETCH(QString, tool);
        QFETCH(QString, argument);
        QFETCH(QString, callId);
        RealtimeRig rig;
        ScriptedRelay brain;
        ScriptedRelay memory;
        // Each tool has a relay of its own, so a call sent to the wrong one shows up in the
        // other's list.
        rig.voice->setBrainRelay(brain.relay());
        rig.voice->setMemoryRelay(memory.relay());
        QVERIFY(rig.open(false));

        for (const QByteArray& sent : events)
            rig.server.sendEvent(parsed(sent));
        ScriptedRelay& used = tool == "brain" ? brain : memory;
        QTRY_COMPARE(used.calls(), QStringList {argument});
        // The other events of the call have been read by the time the marker shows.
        rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.delta','delta':'marker'}"));
        // Events are handled in order, so once this caption appears a duplicate sent before it has
        // been read too, and a count of 1 is final.
        QTRY_COMPARE(rig.captions(), QStringList {"marker"});
        QCOMPARE(used.calls().size(), 1);
        QCOMPARE((tool == "brain" ? memory : brain).calls(), QStringList {});

        used.answer(0, QStringLiteral("Done: 3 new messages."));
        QVERIFY(rig.waitFor("response.create"));
        // The output must come before response.create, since the new response is meant to use it.
        QCOMPARE(replyTypes(rig.server), (QStringList {"output " + callId, "response.create"}));
        QCOMPARE(outputs(rig.server), (QList<QPair<QString, QString>> {{callId, "Done: 3 new messages."}}));
    }

    // Each row breaks one condition of a valid call. Without a call id a reply could not be
    // matched to its call, and a blank or non-text argument leaves the relay nothing to work on.
    void callsThatCannotBeAnsweredAreIgnored_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("no call id") << QByteArray("{'type':'response.function_call_arguments.done','name':'recall',"
                                                  "'arguments':'{\\'query\\':\\'x\\'}'}");
        QTest::newRow("blank argument") << QByteArray("{'type':'response.function_call_arguments.done',"
                                                      "'name':'consult_claude','call_id':'c',"
                                                      "'arguments':'{\\'request\\':\\'  \\'}'}");
        QTest::newRow("argument not text") << QByteArray("{'type':'response.function_call_arguments.done',"
                                                         "'name':'recall','call_id':'c','arguments':{'query':5}}");
        QTest::newRow("arguments not JSON") << QByteArray("{'type':'response.function_call_arguments.done',"
                                                          "'name':'recall','call_id':'c','arguments':'{query'}");
        // Has a request argument, yet is not passed to the brain: choosing by key applies to calls
        // without a name, not to names that are unknown.
        QTest::newRow("unknown tool") << QByteArray("{'type':'response.function_call_arguments.done','name':'shell',"
                                                    "'call_id':'c','arguments':'{\\'request\\':\\'rm\\'}'}");
        // The item is complete, but this event type does not trigger a call.
        QTest::newRow("not a call event") << QByteArray("{'type':'response.output_item.added','item':{'type':"
                                                        "'function_call','name':'recall','call_id':'c',"
                                                        "'arguments':'{\\'query\\':\\'x\\'}'}}");
    }

    void callsThatCannotBeAnsweredAreIgnored()
    {
        QFETCH(QByteArray, sent);
        RealtimeRig rig;
        ScriptedRelay brain;
        ScriptedRelay memory;
        rig.voice->setBrainRelay(brain.relay());
        rig.voice->setMemoryRelay(memory.relay());
        QVERIFY(rig.open(false));
        rig.server.sendEvent(parsed(sent));
        rig.server.sendEvent(J::json("{'type':'response.output_audio_transcript.delta','delta':'marker'}"));
        QTRY_COMPARE(rig.captions(), QStringList {"marker"});
        // Gives a relay call or a reply that was started late some time to appear before the lists
        // are checked for being empty.
        QTest::qWait(20);
        QVERIFY(brain.calls().isEmpty());
        QVERIFY(memory.calls().isEmpty());
        QCOMPARE(rig.states(), QStringList {"listening"});
        QVERIFY(rig.turnLogs().isEmpty());
        // Ignored means silent: no error output goes back to the server either.
        QCOMPARE(rig.server.eventTypes(), QStringList {"session.update"});
    }

    // Runs two calls side by side. Consulting changes the state to thinking and writes a turn log;
    // recalling does neither, so it goes unnoticed by the user.
    void consultingReportsThinkingAndRecallStaysQuiet()
    {
        RealtimeRig rig;
        ScriptedRelay brain;
        ScriptedRelay memory;
        rig.voice->setBrainRelay(brain.relay());
        rig.voice->setMemoryRelay(memory.relay());
        QVERIFY(rig.open(false));

        rig.server.sendEvent(J::json("{'type':'response.created'}"));
        rig.server.sendEvent(J::json("{'type':'response.function_call_arguments.done','name':'recall',"
                                     "'call_id':'r1','arguments':'{\\'query\\':\\'favourite tea\\'}'}"));
        QTRY_COMPARE(memory.calls(), QStringList {"favourite tea"});
        // The relay has been asked by now, so a thinking state caused by recall would already have
        // been recorded.
        QCOMPARE(rig.states(), QStringList {"listening"});
        QVERIFY(rig.turnLogs().isEmpty());

        rig.server.sendEvent(J::json("{'type':'response.function_call_arguments.done','name':'consult_claude',"
                                     "'call_id':'c1','arguments':'{\\'request\\':\\'what is on my screen\\'}'}"));
        QTRY_COMPARE(brain.calls(), QStringList {"what is on my screen"});
        QCOMPARE(rig.states(), (QStringList {"listening", "thinking"}));
        // The third field of a turn log carries the tool call, with a fixed lead-in before the
        // request.
        QCOMPARE(rig.turnLogs(), (QList<RealtimeRig::TurnLog> {{"", "", "asked Claude: what is on my screen"}}));

        // The calling response ends while the relays still work; the answers' audio later speaks.
        rig.server.sendEvent(J::json("{'type':'response.done'}"));
        // The end of the response brings the state back to listening although both relays are
        // still unanswered.
        QTRY_COMPARE(rig.states(), (QStringList {"listening", "thinking", "listening"}));

        // Answered in the order they finish, not the order they were asked.
        brain.answer(0, QStringLiteral("A code editor."));
        QVERIFY(rig.waitFor("response.create"));
        // Recall was asked first but is answered second. Its reply is not held back and does not
        // hold back the other, so the server sees c1 before r1, each with its own response.create.
        memory.answer(0, QStringLiteral("Earl Grey."));
        QVERIFY(rig.waitFor("response.create", 2));
        QCOMPARE(
            replyTypes(rig.server), (QStringList {"output c1", "response.create", "output r1", "response.create"}));
        QCOMPARE(
            outputs(rig.server), (QList<QPair<QString, QString>> {{"c1", "A code editor."}, {"r1", "Earl Grey."}}));

        rig.server.sendEvent(J::audioDelta(2400));
        QTRY_COMPARE(rig.states().last(), QStringLiteral("speaking"));
    }

    // The text for nothing recalled is used when no memory relay is set. A memory relay that is
    // set but answers with an empty text or is cancelled gives the same no-result text as the
    // brain.
    void emptyAndMissingAnswersHaveTheirOwnTexts_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("output");
        const QString nothing = RealtimeVoice::nothingRecalled();
        QTest::newRow("no brain relay") << "consult_claude"
                                        << "none"
                                        << "(no result)";
        QTest::newRow("brain relay answers nothing") << "consult_claude"
                                                     << "empty"
                                                     << "(no result)";
        QTest::newRow("brain relay cancelled") << "consult_claude"
                                               << "cancelled"
                                               << "(no result)";
        QTest::newRow("no memory relay") << "recall"
                                         << "none" << nothing;
        QTest::newRow("memory relay answers nothing") << "recall"
                                                      << "empty"
                                                      << "(no result)";
        QTest::newRow("memory relay cancelled") << "recall"
                                                << "cancelled"
                                                << "(no result)";
    }

    void emptyAndMissingAnswersHaveTheirOwnTexts()
    {
        QFETCH(QString, tool);
        QFETCH(QString, relay);
        QFETCH(QString, output);
        RealtimeRig rig;
        ScriptedRelay scripted;
        // With none, both relays stay unset, and the voice has to answer the call on its own.
        if (relay != "none") {
            if (tool == "recall")
                rig.voice->setMemoryRelay(scripted.relay());
            else
                rig.voice->setBrainRelay(scripted.relay());
        }
        QVERIFY(rig.open(false));
        const QString key = tool == "recall" ? "query" : "request";
        // Built as an object because the tool varies by row. The inner JSON is turned into text
        // first, as arguments arrive as a string in this event.
        rig.server.sendEvent(
            QJsonObject {{"type", "response.function_call_arguments.done"}, {"name", tool}, {"call_id", "x1"},
                {"arguments", QString::fromUtf8(QJsonDocument(QJsonObject {{key, "anything"}}).toJson())}});
        if (relay != "none") {
            QTRY_COMPARE(scripted.calls().size(), 1);
            if (relay == "empty")
                scripted.answer(0, QString());
            else
                scripted.cancel(0);
        }
        // A reply is due in each case, cancelled ones included, since the call was accepted and
        // the model is left without an output otherwise.
        QVERIFY(rig.waitFor("response.create"));
        QCOMPARE(outputs(rig.server), (QList<QPair<QString, QString>> {{"x1", output}}));
    }

    // A relay can outlast the session that asked it. Its late answer must not leak into the next
    // session, even though the voice object is the same.
    void answersOfAnEndedSessionAreDropped()
    {
        RealtimeRig rig;
        ScriptedRelay brain;
        rig.voice->setBrainRelay(brain.relay());
        QVERIFY(rig.open(false));
        const QJsonObject call = J::json("{'type':'response.function_call_arguments.done','name':'consult_claude',"
                                         "'call_id':'same','arguments':'{\\'request\\':\\'send it\\'}'}");
        rig.server.sendEvent(call);
        QTRY_COMPARE(brain.calls().size(), 1);
        // Stops while the relay is still working; the call's promise stays open on the test's
        // side.
        rig.voice->stop();

        // The answer arrives while the next session is live; it belongs to the old one.
        rig.server.clearEvents();
        QVERIFY(rig.open(false));
        brain.answer(0, QStringLiteral("Sent."));
        // Sent after the stale answer, so its response.create shows that the new session is
        // working. The wait after it leaves room for an output that was merely slow.
        rig.voice->answer(QStringLiteral("marker"));
        QVERIFY(rig.waitFor("response.create"));
        QTest::qWait(50);
        QVERIFY(outputs(rig.server).isEmpty());

        // A call identifier seen in the old session is acted upon again in the new one.
        rig.server.sendEvent(call);
        // The same call id is acted on again, so the record of handled ids belongs to one session
        // and is not kept for the life of the object.
        QTRY_COMPARE(brain.calls().size(), 2);
        brain.answer(1, QStringLiteral("Sent again."));
        // The marker's response.create was the first since the events were cleared, so the one for
        // this answer is the second.
        QVERIFY(rig.waitFor("response.create", 2));
        QCOMPARE(outputs(rig.server), (QList<QPair<QString, QString>> {{"same", "Sent again."}}));
    }
};

// Needs no display, as the voice, relays and server run on an event loop alone.
QTEST_GUILESS_MAIN(RealtimeToolsTests)
#include "RealtimeToolsTests.moc"
