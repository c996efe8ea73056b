// SPDX-License-Identifier: Apache-2.0

#include "Support/App/CoordinatorRig.h"
#include "ZorvikAudio/shortcuts/HotkeyArming.h"
#include "ZorvikHUD/notch/NotchAskField.h"
#include "ZorvikHUD/notch/NotchDashboardController.h"
#include "ZorvikHUD/notch/NotchDashboardView.h"
#include "ZorvikKit/Log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <future>

using Rig = CoordinatorRig;

namespace {

// Builds a scenario with one route: a POST to /command gets the given reply as JSON. The "delay"
// key is written just when the delay is above zero, so the default leaves it out of the route
// altogether.
QJsonObject replyScenario(const QJsonObject& reply, double delay = 0)
{
    QJsonObject answer {{"json", reply}};
    if (delay > 0)
        answer.insert("delay", delay);
    return QJsonObject {{"routes", QJsonObject {{"POST /command", answer}}}};
}

// A recorded request keeps its body as a string, so it is parsed here before comparing fields.
// Text that is not a JSON object gives an empty object, which makes the comparison in the calling
// test fail rather than crash.
QJsonObject body(const QJsonObject& request)
{
    return QJsonDocument::fromJson(request.value("body").toString().toUtf8()).object();
}

// Condition for driveUntil. A turn that speaks stays in flight until the voice is done, so a test
// either calls finishAll() first or allows enough time for the turn to end without it.
bool turnOver(Rig& rig)
{
    return !rig.coordinator->isTurnInFlight();
}

} // namespace

// Drives the coordinator through whole turns and checks what comes out at its edges: the requests
// sent, the HUD's states, captions and calls, the words spoken, the actions performed and the log.
// A test builds its own Rig, starts a turn with submitText or beginTurn, and moves time on with
// drive or driveUntil. Log::Capture is created before the turn starts so that it holds the turn's
// lines. A slot ending in _data supplies the rows for the slot of the same name.
class AppCoordinatorTurnTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows mix lower case, capitals and upper case on purpose: "Listening" and "THINKING" must
    // match as well as "idle", because the name comes from the brain's reply.
    void hudStateNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<HUD::State>("state");
        QTest::newRow("idle") << "idle" << HUD::State::idle;
        QTest::newRow("listening") << "Listening" << HUD::State::listening;
        QTest::newRow("thinking") << "THINKING" << HUD::State::thinking;
        QTest::newRow("acting") << "acting" << HUD::State::acting;
        QTest::newRow("error") << "Error" << HUD::State::error;
        QTest::newRow("speaking") << "speaking" << HUD::State::speaking;
        // An empty or unknown name falls back to speaking, so a reply with a missing or odd state
        // still has a state to show.
        QTest::newRow("empty") << "" << HUD::State::speaking;
        QTest::newRow("unknown") << "dancing" << HUD::State::speaking;
    }

    void hudStateNames()
    {
        QFETCH(QString, name);
        QFETCH(HUD::State, state);
        QCOMPARE(AppCoordinator::hudState(name), state);
    }

    void typedTurnRunsEndToEnd()
    {
        // Five actions go in and three come out. The "type" without text and the unknown "wave"
        // are passed over without stopping the ones behind them, and "Click" with a capital still
        // counts as a click.
        Rig rig({.scenario = replyScenario({{"reply", "Typed it."}, {"state", "speaking"},
                     {"actions",
                         QJsonArray {QJsonObject {{"kind", "type"}, {"text", "hello"}},
                             QJsonObject {{"kind", "Click"}, {"x", 10}, {"y", 20}}, QJsonObject {{"kind", "type"}},
                             QJsonObject {{"kind", "wave"}}, QJsonObject {{"kind", "move"}, {"x", 5}, {"y", 6}}}}})});
        Log::Capture log;
        // The spaces and the newline must be trimmed before the text is used anywhere: "write
        // hello" is 11 characters, the number the lane's log line gives further down, and the
        // caption and the request carry the same trimmed text.
        rig.coordinator->submitText(QStringLiteral("  write hello  \n"));
        // Nothing has been driven yet, so this holds only if submitText marks the turn as in
        // flight before it returns.
        QVERIFY(rig.coordinator->isTurnInFlight());
        QVERIFY(rig.driveUntil([&] { return !rig.voice.systemVoice->said().isEmpty(); }));

        const QList<QJsonObject> commands = rig.requestsFor("POST", "/command");
        QCOMPARE(commands.size(), 1);
        // The whole object is compared, not single fields, so a field added to or dropped from the
        // request fails here too.
        QCOMPARE(body(commands[0]), (QJsonObject {{"text", "write hello"}, {"wantsSpeech", true}, {"source", "user"}}));
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {QStringLiteral("Typed it.")});
        // Speech and actions advance separately, so the first word spoken does not mean the
        // actions are done. The test waits for the count before it compares their order.
        QVERIFY(rig.driveUntil([&] { return rig.actor->calls().size() == 3; }));
        QCOMPARE(rig.actor->calls(), QStringList({"typeText hello", "clickAt 10 20", "moveCursor 5 6"}));
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][lane] realtime — 11 chars")));
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][guide] 0 point(s) from the brain")));

        // The turn waits for the voice, then goes idle and rests half a second later.
        rig.drive(std::chrono::seconds(2));
        QVERIFY(rig.coordinator->isTurnInFlight());
        rig.voice.systemVoice->finishAll();
        QVERIFY(rig.driveUntil([&] { return turnOver(rig); }));
        // This is the complete list in order, so an extra or repeated state fails. Resting is not
        // a state: it shows up in calls(), which is why it is checked there as the last call.
        QCOMPARE(rig.hud->states(),
            QList<HUD::State>({HUD::State::thinking, HUD::State::speaking, HUD::State::acting, HUD::State::idle}));
        QCOMPARE(rig.hud->captions(), QStringList({"write hello", "Typed it."}));
        QCOMPARE(rig.hud->calls().first(), QStringLiteral("show"));
        QCOMPARE(rig.hud->calls().last(), QStringLiteral("rest"));
        QCOMPARE(rig.coordinator->currentBrainStatus(), AppCoordinator::BrainStatus::ready());
        // On the realtime lane, a declined hand-off says why.
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][lane] realtime hand-off declined: laneUnavailable")));
    }

    // A rest asked for before a turn does not rest that turn's HUD; a rest returns the notch dashboard to
    // idle too.
    void restsBelongToTheirMoment()
    {
        // Two rounds of the same announcement. In the first, nothing follows and the rest arrives.
        // In the second, a turn starts before the rest is due, and the rest must then leave the
        // HUD alone.
        Rig rig({.dashboard = true});
        rig.coordinator->applicationDidFinishLaunching();
        QVERIFY(rig.coordinator->dashboard());
        rig.drive(std::chrono::seconds(10)); // the launch and its own rests
        rig.coordinator->presentHUD();
        QVERIFY(rig.coordinator->dashboard()->view());
        // Clearing the record after the launch makes the later counts of "rest" start from zero.
        rig.hud->clear();
        const auto blocked = HotkeyArming::Announcement::blocked;
        rig.coordinator->hotkeyStatusChanged(
            HotkeyStatus {false, QStringLiteral("⌃⌥"), blocked, QStringLiteral("Accessibility")});
        QCOMPARE(rig.coordinator->dashboard()->view()->state(), HUD::State::error);
        rig.drive(std::chrono::seconds(7));
        QCOMPARE(rig.hud->count("rest"), 1);
        QCOMPARE(rig.coordinator->dashboard()->view()->state(), HUD::State::idle);

        rig.coordinator->hotkeyStatusChanged(
            HotkeyStatus {false, QStringLiteral("⌃⌥"), blocked, QStringLiteral("Accessibility")});
        rig.coordinator->beginTurn(std::nullopt, false, TurnSource::tap);
        // Waits until the recognizer has a task, so the microphone is open before time moves past
        // the announcement's rest.
        QVERIFY(rig.driveUntil([&] { return rig.voice.recognizer->lastTask() != nullptr; }));
        rig.drive(std::chrono::milliseconds(6500));
        // The record was not cleared between the rounds, so the 1 is the first round's rest. A 2
        // would mean that the old rest had landed on the listening turn.
        QCOMPARE(rig.hud->count("rest"), 1);
        QCOMPARE(rig.hud->lastState(), HUD::State::listening);
        QCOMPARE(rig.coordinator->dashboard()->view()->state(), HUD::State::listening);
    }

    // A question typed into the dashboard while the brain is down is not sent and not lost: it stays in the
    // field, the dashboard says "Offline" and why, and the brain is tried again quietly.
    void aQuestionTypedWhileTheBrainIsDownStaysInTheField()
    {
        Rig rig({.brain = Rig::Brain::missing, .dashboard = true});
        rig.coordinator->applicationDidFinishLaunching();
        // The launch tries to reach the brain by itself. The status is read after those attempts
        // are over, so the copy kept in status is a settled one and its reason can be compared
        // again further down.
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));
        rig.drive(std::chrono::seconds(5)); // the launch's caption has had its time
        const AppCoordinator::BrainStatus status = rig.coordinator->currentBrainStatus();
        QVERIFY(status.isDown());
        rig.coordinator->presentHUD();
        NotchDashboardView* view = rig.coordinator->dashboard()->view();
        QVERIFY(view);
        QCOMPARE(view->stateText(), QStringLiteral("Offline"));
        QCOMPARE(view->brainReason(), status.reason);

        // The question goes in through real key events on the field, not through submitText, so
        // the path from the Return key to the coordinator is tested as well.
        view->setExpanded(true, false);
        view->askField()->setFocus();
        QTest::keyClicks(view->askField(), QStringLiteral("what time is it"));
        QTest::keyClick(view->askField(), Qt::Key_Return);
        // Checked right after Return: the field keeps its text, no turn has begun, and the HUD's
        // caption gives the reason the brain is down.
        QCOMPARE(view->askField()->text(), QStringLiteral("what time is it"));
        QVERIFY(!rig.coordinator->isTurnInFlight());
        QCOMPARE(rig.hud->lastCaption(), status.reason);
        // Lets the quiet retry run out and then waits for anything late. Neither a failed retry
        // nor the passing of time may clear the field or change "Offline".
        QVERIFY(rig.driveUntil([&] { return !rig.coordinator->isReconnecting(); }));
        rig.drive(std::chrono::seconds(5));
        QCOMPARE(view->askField()->text(), QStringLiteral("what time is it"));
        QCOMPARE(view->stateText(), QStringLiteral("Offline"));
    }

    // Questions typed while a turn runs show on the dashboard as waiting, and go from there once asked.
    void waitingQuestionsShowOnTheDashboard()
    {
        Rig rig({.brain = Rig::Brain::standIn, .dashboard = true});
        rig.coordinator->applicationDidFinishLaunching();
        // Both conditions are needed before typing: a question typed while the brain is down stays
        // in the field instead of being sent.
        QVERIFY(rig.driveUntil([&] {
            return rig.coordinator->currentBrainStatus() == AppCoordinator::BrainStatus::ready()
                && !rig.coordinator->isReconnecting();
        }));
        // The slow reply is set after the launch. It keeps a turn running long enough for the
        // queue label to be read between one request and the next.
        rig.brain.setScenario(replyScenario({{"reply", "Slow."}}, 0.5));
        NotchDashboardController* dashboard = rig.coordinator->dashboard();
        rig.coordinator->presentHUD();
        QVERIFY(dashboard->view());
        QCOMPARE(dashboard->view()->stateText(), QStringLiteral("Ready"));

        rig.coordinator->submitText(QStringLiteral("first"));
        rig.coordinator->submitText(QStringLiteral("second"));
        rig.coordinator->submitText(QStringLiteral("third"));
        // "first" is already running, so it is not counted. The label names the oldest waiting
        // question and gives a number just when more than one waits: "Queued (2): second", then
        // "Queued: third", then nothing.
        QCOMPARE(dashboard->view()->queuedText(), QStringLiteral("Queued (2): second"));
        QVERIFY(rig.driveUntil([&] { return rig.requestsFor("POST", "/command").size() == 2; }));
        QCOMPARE(body(rig.requestsFor("POST", "/command").last()).value("text"), QJsonValue("second"));
        QCOMPARE(dashboard->view()->queuedText(), QStringLiteral("Queued: third"));
        QVERIFY(rig.driveUntil([&] { return rig.requestsFor("POST", "/command").size() == 3; }));
        QCOMPARE(dashboard->view()->queuedText(), QString());
    }

    // A turn begun without text listens for it. This one is pressed three times, in three phases,
    // and must still send a single question.
    void spokenTurnAndASecondPressThatEndsListening()
    {
        Rig rig;
        rig.coordinator->beginTurn(std::nullopt, false, TurnSource::tap);
        QVERIFY(rig.driveUntil([&] { return rig.voice.recognizer->lastTask() != nullptr; }));
        QCOMPARE(rig.hud->states(), QList<HUD::State> {HUD::State::listening});
        // The one caption is an empty string: listening starts by clearing what the HUD said
        // before.
        QCOMPARE(rig.hud->captions(), QStringList {QString()});
        rig.voice.recognizer->sendPartial(QStringLiteral("what time"));

        // A second press while the microphone is open ends listening; the same turn goes on.
        rig.coordinator->beginTurn(std::nullopt, false, TurnSource::tap);
        // Checked without driving, so the second press has to end the recognizer's request at
        // once. The final text arrives after that and must still be taken by the same turn, in
        // place of the partial "what time".
        QVERIFY(rig.voice.recognizer->lastTask()->request()->isEnded());
        rig.voice.recognizer->sendFinal(QStringLiteral("what time is it"));
        QVERIFY(rig.driveUntil([&] { return !rig.voice.systemVoice->said().isEmpty(); }));
        const QList<QJsonObject> commands = rig.requestsFor("POST", "/command");
        QCOMPARE(commands.size(), 1);
        QCOMPARE(body(commands[0]).value("text").toString(), QStringLiteral("what time is it"));

        // A press while the turn waits for the voice is ignored.
        rig.coordinator->beginTurn(std::nullopt, false, TurnSource::tap);
        // Until this call the voice is unfinished and the turn in flight, which is what makes the
        // third press one to ignore. The last count proves that it did not start another request.
        rig.voice.systemVoice->finishAll();
        QVERIFY(rig.driveUntil([&] { return turnOver(rig); }));
        QCOMPARE(rig.requestsFor("POST", "/command").size(), 1);
    }

    void replyTheBrainSpokeIsNotRepeated()
    {
        // "Idle" is also capitalised here, so the state's name is matched without regard to case
        // in a real reply too.
        Rig rig({.scenario = replyScenario({{"reply", "Already said."}, {"state", "Idle"}, {"spoken", true}})});
        Log::Capture log;
        rig.coordinator->submitText(QStringLiteral("hi"));
        // No finishAll() is needed: with nothing spoken on this side, there is no voice for the
        // turn to wait for.
        QVERIFY(rig.driveUntil([&] { return turnOver(rig); }));
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp] brain already spoke this turn — not repeating it")));
        QVERIFY(rig.voice.systemVoice->said().isEmpty());
        QVERIFY(rig.hud->captions().contains(QStringLiteral("Already said.")));
        // Index 1 is the state that follows the first one of the turn, so the reply's own state is
        // used even though nothing is said aloud.
        QCOMPARE(rig.hud->states().value(1), HUD::State::idle);
    }

    void blankTypedTurnAsksNothing()
    {
        Rig rig;
        rig.coordinator->submitText(QStringLiteral(" \n\t "));
        rig.drive(std::chrono::milliseconds(700));
        // At 700 ms the HUD has been shown and set to idle, with no thinking state, no caption and
        // no rest yet. The rest then has to come within the next 200 ms, so the two checks hold
        // its time from both sides.
        QCOMPARE(rig.hud->calls(), QStringList({"show", "set idle"}));
        QVERIFY(rig.driveUntil([&] { return turnOver(rig); }, std::chrono::milliseconds(200)));
        QCOMPARE(rig.hud->calls().last(), QStringLiteral("rest"));
        QVERIFY(rig.requestsFor("POST", "/command").isEmpty());
    }

    void oneTurnAtATimeAndOnlyThroughAnOpenGate()
    {
        {
            // While the first turn runs, text from submitText is kept for later, but a turn begun
            // directly is refused, even one that carries text. So "second" is asked and "third" is
            // not.
            Rig rig({.scenario = replyScenario({{"reply", "Slow."}}, 0.3)});
            rig.coordinator->submitText(QStringLiteral("first"));
            rig.coordinator->submitText(QStringLiteral("second"));
            rig.coordinator->beginTurn(QStringLiteral("third"), false, TurnSource::typed);
            QVERIFY(rig.driveUntil([&] { return !rig.voice.systemVoice->said().isEmpty(); }));
            // The first reply is already being spoken and there is still one request: the waiting
            // question must not overtake the end of the turn.
            QCOMPARE(rig.requestsFor("POST", "/command").size(), 1);
            // The question typed meanwhile is asked once the first turn is over; the other trigger was refused.
            QVERIFY(rig.driveUntil([&] { return rig.requestsFor("POST", "/command").size() == 2; }));
            QCOMPARE(body(rig.requestsFor("POST", "/command").last()).value("text"), QJsonValue("second"));
            QVERIFY(rig.driveUntil([&] { return turnOver(rig); }));
            // Two more seconds with no turn running give a wrongly kept "third" time to be sent
            // before the count is read again.
            rig.drive(std::chrono::seconds(2));
            QCOMPARE(rig.requestsFor("POST", "/command").size(), 2);
        }
        {
            // Before onboarding is done, both entry points must do nothing at all: no turn, and
            // not even a "show" on the HUD. The turn that passes differs by the true in
            // beginTurn's second argument.
            Rig rig({.onboarded = false});
            rig.coordinator->submitText(QStringLiteral("hello"));
            rig.coordinator->beginTurn(std::nullopt, false, TurnSource::tap);
            QVERIFY(!rig.coordinator->isTurnInFlight());
            QVERIFY(rig.hud->calls().isEmpty());
            // The onboarding tutorial's own turns pass.
            rig.coordinator->beginTurn(QStringLiteral("from the tutorial"), true, TurnSource::typed);
            QVERIFY(rig.coordinator->isTurnInFlight());
            QVERIFY(rig.driveUntil([&] { return rig.requestsFor("POST", "/command").size() == 1; }));
        }
    }

    void failedRequestApologisesAndReconnects()
    {
        // The route answers with status 401 and no reply. Unlike an answer that arrives but can't
        // be read, this counts as failing to reach the brain, so the status goes down.
        Rig rig({.brain = Rig::Brain::external,
            .scenario = QJsonObject {{"routes", QJsonObject {{"POST /command", QJsonObject {{"status", 401}}}}}}});
        Log::Capture log;
        rig.coordinator->submitText(QStringLiteral("hello"));
        QVERIFY(rig.driveUntil([&] { return !rig.voice.systemVoice->said().isEmpty(); }));
        QCOMPARE(
            rig.voice.systemVoice->said(), QStringList {QStringLiteral("Sorry, I couldn't reach my brain just now.")});
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
        QCOMPARE(rig.hud->lastCaption(), QStringLiteral("Can't reach Zorvik's brain."));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp] bridge error: ")).size(), 1);
        QVERIFY(rig.coordinator->currentBrainStatus().isDown());

        // The apology is waited for at most 8 s after a 0.3 s pause; then the HUD rests 0.4 s later.
        rig.drive(std::chrono::seconds(8));
        QVERIFY(rig.coordinator->isTurnInFlight());
        QVERIFY(rig.driveUntil([&] { return turnOver(rig); }, std::chrono::seconds(1)));
        QCOMPARE(rig.hud->calls().last(), QStringLiteral("rest"));
    }

    // The brain answered, only not with a reply we can read: that is told as such, logged with the reason, and
    // the brain is not taken for gone.
    void unreadableReplyIsItsOwnFailure_data()
    {
        // The reason column is not the whole message. It is the text that must follow "(HTTP 200)
        // " in the log line, and it tells broken JSON apart from valid JSON of the wrong shape.
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("NaN literal") << QStringLiteral("{\"reply\": NaN}") << QStringLiteral("is not JSON");
        QTest::newRow("top-level array") << QStringLiteral("[{\"reply\": \"hi\"}]")
                                         << QStringLiteral("is not a JSON object");
    }

    void unreadableReplyIsItsOwnFailure()
    {
        QFETCH(QString, body);
        QFETCH(QString, reason);
        // The body goes in as raw text because a QJsonObject cannot hold these answers: NaN is not
        // JSON, and the array is not an object. In this slot the fetched body hides the helper
        // function of the same name.
        const QJsonObject answer {{"text", body}, {"content_type", "application/json"}};
        Rig rig({.scenario = QJsonObject {{"routes", QJsonObject {{"POST /command", answer}}}}});
        Log::Capture log;
        rig.coordinator->submitText(QStringLiteral("hello"));
        QVERIFY(rig.driveUntil([&] { return !rig.voice.systemVoice->said().isEmpty(); }));
        const QString told = QStringLiteral("Sorry, my brain answered something I couldn't read.");
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {told});
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
        QCOMPARE(rig.hud->lastCaption(), told);
        QCOMPARE(
            log.linesStartingWith(QStringLiteral("[ZorvikApp] bridge error: the brain's answer (HTTP 200) ") + reason)
                .size(),
            1);
        QVERIFY(!rig.coordinator->currentBrainStatus().isDown());
        QVERIFY(!rig.coordinator->isReconnecting());
        // finishAll() is not called, so the turn has to outlast its wait for the voice. Ten
        // seconds leaves room for that.
        QVERIFY(rig.driveUntil([&] { return turnOver(rig); }, std::chrono::seconds(10)));
    }

    // A reply of megabytes: the HUD and the pointer show its start, saying it was cut, and only its start is
    // spoken, ending at a sentence, with a word that the rest is left out.
    void aHugeReplyIsShownAndSpokenCut()
    {
        // Declared before the rig, so it is destroyed after it: the folder and the answer file
        // exist for as long as the rig can serve them.
        QTemporaryDir scratch;
        QFile answer(scratch.filePath(QStringLiteral("answer.json")));
        const QString sentence = QStringLiteral("All work and no play makes a dull answer.");
        // The sentence has 41 characters, 42 with its space, so 100,000 copies make a reply of 4.2
        // million characters. Repeating one sentence also makes it easy to see below whether the
        // cut fell at a sentence's end.
        const QString reply = (sentence + u' ').repeated(100'000);
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write(QJsonDocument(QJsonObject {{"reply", reply}}).toJson(QJsonDocument::Compact));
        // Closing writes out what is still buffered, so the route serves the complete JSON.
        answer.close();
        Rig rig({.scenario
            = QJsonObject {{"routes", QJsonObject {{"POST /command", QJsonObject {{"file", answer.fileName()}}}}}}});
        Log::Capture log;
        rig.coordinator->submitText(QStringLiteral("tell me everything"));
        const QString restLeftOut = QStringLiteral(" The rest is too long to read aloud.");
        // A reply this long may take a filler first.
        QVERIFY(rig.driveUntil([&] { return rig.voice.systemVoice->said().join(u' ').endsWith(restLeftOut); }));

        const QString caption = rig.hud->lastCaption();
        // The failure messages print 80 characters or a size, never the text itself, which could
        // run to megabytes if the cut did not work.
        QVERIFY2(
            caption.startsWith(QStringLiteral("Too long to show whole: ") + sentence), qPrintable(caption.left(80)));
        QVERIFY2(caption.size() < 1100, qPrintable(QString::number(caption.size())));
        const QStringList pills = log.linesStartingWith(QStringLiteral("[ZorvikCursor][pill] "));
        QVERIFY(!pills.isEmpty());
        // The pill's logged length must equal the caption's, so the pointer was given a text cut
        // to the same size as the HUD's.
        QVERIFY2(pills.last().startsWith(QStringLiteral("[ZorvikCursor][pill] %1 chars").arg(caption.size())),
            qPrintable(pills.last()));

        const QString said = rig.voice.systemVoice->said().last();
        QVERIFY2(said.endsWith(sentence + restLeftOut), qPrintable(said.right(80)));
        QVERIFY2(said.size() < 1100, qPrintable(QString::number(said.size())));
        // With the closing remark taken off, what was spoken must be an exact beginning of the
        // reply: the text is cut, not reworded or joined from pieces.
        QVERIFY(reply.startsWith(said.chopped(restLeftOut.size())));
        rig.voice.systemVoice->finishAll();
        QVERIFY(rig.driveUntil([&] { return turnOver(rig); }));
    }

    // An answer larger than the client reads: the brain answered, so it is told as too large, not as a brain out
    // of reach, and the brain is neither marked down nor reconnected.
    void anAnswerOverTheLimitIsToldAsTooLarge()
    {
        // The reply itself is tiny and valid. The size comes from the padding of 8 × 1024 × 1024 =
        // 8,388,608, so the answer is turned down for its length and not for its content.
        const QJsonObject answer {{"json", QJsonObject {{"reply", "x"}}}, {"pad", 8 * 1024 * 1024}};
        Rig rig({.scenario = QJsonObject {{"routes", QJsonObject {{"POST /command", answer}}}}});
        Log::Capture log;
        rig.coordinator->submitText(QStringLiteral("hello"));
        const QString told = QStringLiteral("Sorry, my brain's answer was too large for me to read.");
        // An answer this large may take a filler first.
        QVERIFY(rig.driveUntil([&] { return rig.voice.systemVoice->said().contains(told); }));
        // The wait above accepts the message anywhere in the list, since a filler may come before
        // it. This check makes sure that nothing was said after it.
        QCOMPARE(rig.voice.systemVoice->said().last(), told);
        QCOMPARE(rig.hud->lastState(), HUD::State::error);
        QCOMPARE(rig.hud->lastCaption(), told);
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikApp] bridge error: the brain's answer is larger than "))
                     .size(),
            1);
        QVERIFY(!rig.coordinator->currentBrainStatus().isDown());
        QVERIFY(!rig.coordinator->isReconnecting());
        QVERIFY(rig.driveUntil([&] { return turnOver(rig); }, std::chrono::seconds(10)));
    }

    void refusedActionStopsTheRestAndIsTold()
    {
        // The first action is refused and the second would be allowed by itself. An empty call
        // list therefore proves two things: the refused key was not pressed, and the typing behind
        // it was dropped.
        Rig rig({.scenario = replyScenario({{"reply", "Closing."},
                     {"actions",
                         QJsonArray {QJsonObject {{"kind", "key"}, {"combo", "cmd+q"}},
                             QJsonObject {{"kind", "type"}, {"text", "after"}}}}})});
        rig.coordinator->submitText(QStringLiteral("quit it"));
        QVERIFY(rig.driveUntil([&] { return rig.voice.systemVoice->said().size() == 2; }));
        QVERIFY(rig.actor->calls().isEmpty());
        // The wording of the refusal is not fixed by this test. It is taken from the second thing
        // spoken, must not be empty, and must be the same text the HUD shows.
        const QString refusal = rig.voice.systemVoice->said().at(1);
        QVERIFY(!refusal.isEmpty());
        QCOMPARE(rig.hud->lastCaption(), refusal);
    }

    // A failed action is told like a refused one, once for the whole reply.
    void failedActionsAreToldOncePerReply()
    {
        Rig rig({.scenario = replyScenario({{"reply", "Typing."},
                     {"actions",
                         QJsonArray {QJsonObject {{"kind", "type"}, {"text", "one"}},
                             QJsonObject {{"kind", "type"}, {"text", "two"}}}}})});
        const QString failure = QStringLiteral("no window has the keyboard focus, so nothing was typed");
        // Makes the actor report failure for its calls. Unlike a refusal, a failure does not stop
        // the list: both texts are still attempted, yet the message is spoken once.
        rig.actor->answer = ActionOutcome::failed(failure);
        rig.coordinator->submitText(QStringLiteral("type twice"));
        QVERIFY(rig.driveUntil([&] { return rig.voice.systemVoice->said().contains(failure); }));
        QCOMPARE(rig.hud->lastCaption(), failure);
        QCOMPARE(rig.actor->calls(), QStringList({"typeText one", "typeText two"}));
        // A second message would come a little after the first, so time is given for it before
        // counting.
        rig.drive(std::chrono::seconds(1));
        QCOMPARE(rig.voice.systemVoice->said().count(failure), 1);
    }

    // A reply of thousands of actions is cut to the first ones and the user told; the rest never run.
    void anAbsurdActionListIsCapped()
    {
        QJsonArray presses;
        // 10,000 is both the number the message must repeat and 20 times the 500 that may run, so
        // the test tells the number asked for from the number done.
        for (int i = 0; i < 10'000; ++i)
            presses.append(QJsonObject {{"kind", "key"}, {"combo", "return"}});
        Rig rig({.scenario = replyScenario({{"reply", "Pressing."}, {"actions", presses}})});
        rig.coordinator->submitText(QStringLiteral("press a lot"));
        // A reply this long may take a filler first.
        const QString capped = QStringLiteral("That asked for 10000 actions, far more than I'll do in one go — I did "
                                              "the first 500 and dropped the rest.");
        QVERIFY(rig.driveUntil([&] { return rig.voice.systemVoice->said().contains(capped); }));
        // Read as soon as the message is out: the 500 have been done by the time the user is told
        // so.
        QCOMPARE(rig.actor->calls().size(), 500);
        QCOMPARE(rig.hud->lastCaption(), capped);
    }

    // The actions run beside the main thread, and the user's next request stops them.
    // A new typed request, the talk key and Quit each stop a reply's running actions: nothing more is pressed.
    void aNewRequestInterruptsTheActions_data()
    {
        QTest::addColumn<QString>("interrupt");
        QTest::newRow("a typed request") << QStringLiteral("type");
        QTest::newRow("the talk key") << QStringLiteral("talk");
        QTest::newRow("quit") << QStringLiteral("quit");
    }

    void aNewRequestInterruptsTheActions()
    {
        QFETCH(QString, interrupt);
        QJsonArray presses;
        for (int i = 0; i < 20; ++i)
            presses.append(QJsonObject {{"kind", "key"}, {"combo", "return"}});
        Rig rig({.scenario = replyScenario({{"reply", "Pressing."}, {"actions", presses}})});
        std::promise<void> started;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> first {true};
        // Holds the action's thread inside the first press until the test lets go. The exchange
        // lets just the first call through, because setting the promise a second time would throw,
        // and the flag is atomic because the call comes from another thread.
        rig.actor->onCall = [&](const QString&) {
            if (first.exchange(false)) {
                started.set_value();
                released.wait();
            }
        };
        auto running = started.get_future();
        Log::Capture log;
        rig.coordinator->submitText(QStringLiteral("press a lot"));
        // Waiting for zero seconds only looks at the future. A blocking wait here would stop the
        // main thread, which has to keep running to get the turn as far as its actions.
        QVERIFY(rig.driveUntil([&] { return running.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        // The main thread is free while an action holds its thread.
        QVERIFY(rig.coordinator->isTurnInFlight());
        if (interrupt == u"type")
            rig.coordinator->submitText(QStringLiteral("stop that"));
        else if (interrupt == u"talk")
            rig.coordinator->beginTurn(std::nullopt, false, TurnSource::tap);
        else
            rig.coordinator->applicationWillTerminate();
        // The first press is released after the interruption, so the stop is already in place when
        // it returns. That makes the numbers exact: 20 presses, 1 done, 19 not done.
        release.set_value();
        QVERIFY(rig.driveUntil(
            [&] { return log.contains(QStringLiteral("[ZorvikApp] actions interrupted, 19 not done")); }));
        QCOMPARE(rig.actor->calls().size(), 1);
        // An interruption is logged but not spoken: the user hears the reply and no message about
        // the dropped actions.
        QCOMPARE(rig.voice.systemVoice->said(), QStringList {QStringLiteral("Pressing.")});
    }

    void slowReplyGetsOneFiller()
    {
        Rig rig;
        // The brain answers once the filler has been said, however long that takes in real time.
        const QString answerNow = rig.brain.folder() + QStringLiteral("/answer-now");
        rig.brain.setRoute(QStringLiteral("POST /command"),
            QJsonObject {{"json", QJsonObject {{"reply", "Done at last."}}}, {"hold", answerNow}});
        rig.coordinator->submitText(QStringLiteral("take your time"));
        QVERIFY(rig.driveUntil([&] { return !rig.voice.systemVoice->said().isEmpty(); }));
        // Opening for writing creates the empty file, which is the signal to answer. Because it
        // follows the filler, the order of the two is certain without relying on a delay.
        QVERIFY(QFile(answerNow).open(QIODevice::WriteOnly));
        QVERIFY(rig.driveUntil([&] { return rig.hud->captions().contains(QStringLiteral("Done at last.")); }));
        const QStringList said = rig.voice.systemVoice->said();
        // Exactly two things are said, one filler and then the reply. The filler may be any one of
        // the four phrases, so no particular choice is expected.
        QCOMPARE(said.size(), 2);
        QVERIFY(QStringList({"On it.", "Working on it.", "One sec.", "Let me get that."}).contains(said[0]));
        QCOMPARE(said[1], QStringLiteral("Done at last."));
    }

    void pointsThatFlewMidReplyAreNotShownAgain()
    {
        // The points come in two forms, x and y or screen_x and screen_y, and one of each form is
        // shown early, so both must be recognised when they return in the reply.
        const QJsonObject saved {{"x", 0.5}, {"y", 0.5}, {"label", "Save"}};
        const QJsonObject send {{"x", 0.2}, {"y", 0.1}, {"label", "Send"}};
        const QJsonObject field {{"screen_x", 30}, {"screen_y", 40}, {"label", "To"}, {"kind", "type"}};
        Rig rig;
        // The reply waits until the live poll has shown its points.
        const QString answerNow = rig.brain.folder() + QStringLiteral("/answer-now");
        rig.brain.setRoute(QStringLiteral("POST /command"),
            QJsonObject {{"json", QJsonObject {{"reply", "There."}, {"points", QJsonArray {saved, send, field}}}},
                {"hold", answerNow}});
        rig.brain.setRoute(
            QStringLiteral("GET /points"), QJsonObject {{"json", QJsonObject {{"points", QJsonArray {saved, field}}}}});
        Log::Capture log;
        rig.coordinator->submitText(QStringLiteral("show me"));
        // The poll delivers "Save" and "To", which gives the count of 2. The reply is let go only
        // after that, since points not yet shown could not be left out of it.
        QVERIFY(rig.driveUntil(
            [&] { return log.contains(QStringLiteral("[ZorvikApp][guide] 2 point(s) from the brain")); }));
        QVERIFY(QFile(answerNow).open(QIODevice::WriteOnly));
        QVERIFY(rig.driveUntil([&] { return rig.hud->captions().contains(QStringLiteral("There.")); }));
        // The reply brings three points, two of which were shown already, so 3 - 2 = 1 is left:
        // "Send" alone is shown from the reply.
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][guide] 2 of 3 point(s) already flew mid-reply")));
        QVERIFY(log.contains(QStringLiteral("[ZorvikApp][guide] 1 point(s) from the brain")));
    }
};

// Supplies main(), which creates the application object and runs the slots. As the Q_OBJECT class
// is defined in a .cpp, its generated .moc file has to be included after it.
QTEST_MAIN(AppCoordinatorTurnTests)
#include "AppCoordinatorTurnTests.moc"
