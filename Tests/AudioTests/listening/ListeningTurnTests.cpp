// SPDX-License-Identifier: Apache-2.0

// The listening turn against a scripted recogniser and virtual time: modes and their timers, hold-to-talk,
// partial transcripts and levels, refusals, and the finishes that must belong to their own turn.
#include "Support/Audio/AudioRig.h"
#include "Support/Audio/AudioTestAccess.h"
#include "ZorvikKit/Env.h"
#include "ZorvikKit/Log.h"

#include <QTest>

#include <cmath>

using namespace std::chrono_literals;
using Mode = Audio::CaptureMode;

// Lets the QtTest data columns carry the enum. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Audio::CaptureMode)

namespace {

// The cues tell how far a turn has come: Pop alone while it takes in audio, and Morse added once
// its feed has ended.
const QStringList popOnly {QStringLiteral("Pop")};
const QStringList popAndMorse {QStringLiteral("Pop"), QStringLiteral("Morse")};

// Must run before the turn starts, as it only settles the mode of the next one. Hold goes through
// the real key call, while the other modes are set directly through the test access.
void prepareMode(AudioRig& rig, Mode mode)
{
    if (mode == Mode::hold)
        rig.audio->beginHoldTurn();
    else
        AudioTestAccess::setNextCaptureMode(*rig.audio, mode);
}

} // namespace

// The usual course is to open a turn with startTurn and waitForCapture, move virtual time with
// advance, and play the recogniser's part through sendPartial, sendFinal or sendError. A turn has
// two ends that the checks keep apart. First the feed ends, which plays Morse and ends the request
// while isListening stays true; then the final text, or a limit of three seconds, ends the turn
// itself. An error or an early final text can end the turn without the first step.
class ListeningTurnTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theFeedEndsOnSilenceOrAtTheHardStop_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QList<int>>("partialsAt");
        QTest::addColumn<int>("feedEndsAt");

        // Results at 1 s, 3 s and so on up to 29 s. The gaps of 2 s stay below the tap mode's
        // pause limit of 2.75 s, so only the hard stop can end that feed.
        QList<int> everyTwoSeconds;
        for (int t = 1000; t < 30000; t += 2000)
            everyTwoSeconds.append(t);
        // Results from 0.5 s to 14.5 s. Wake mode allows a pause of only 1.4 s, so it needs them
        // closer together to reach its hard stop.
        QList<int> everySecond;
        for (int t = 500; t < 15000; t += 1000)
            everySecond.append(t);

        // The last column is in milliseconds from the opening of the microphone. Tap mode waits 6
        // s for a first result and then 2.75 s after the latest one, so a result at 1000 ends the
        // feed at 3750, and a further one at 3000 moves that to 5750.
        QTest::newRow("tap, nothing said") << Mode::tap << QList<int> {} << 6000;
        QTest::newRow("tap, one result") << Mode::tap << QList<int> {1000} << 3750;
        QTest::newRow("tap, pause after the last result") << Mode::tap << QList<int> {1000, 3000} << 5750;
        QTest::newRow("tap, talking past the hard stop") << Mode::tap << everyTwoSeconds << 30000;
        // Wake mode is shorter: 3.5 s for a first result, then 1.4 s after the latest one.
        QTest::newRow("wake, nothing said") << Mode::wake << QList<int> {} << 3500;
        QTest::newRow("wake, one result") << Mode::wake << QList<int> {1000} << 2400;
        // The first result comes after 2 s, longer than the 1.4 s pause but within the 3.5 s
        // allowed at the start. The end then counts from the last result: 3000 + 1400 = 4400.
        QTest::newRow("wake, a pause before the first result") << Mode::wake << QList<int> {2000, 3000} << 4400;
        QTest::newRow("wake, talking past the hard stop") << Mode::wake << everySecond << 15000;
        // Silence does not end a hold turn. In both rows only the stop at two minutes does, even
        // though the second falls silent after 29 s.
        QTest::newRow("hold, long silence") << Mode::hold << QList<int> {} << 120000;
        QTest::newRow("hold, talking") << Mode::hold << everyTwoSeconds << 120000;
    }

    void theFeedEndsOnSilenceOrAtTheHardStop()
    {
        QFETCH(Mode, mode);
        QFETCH(QList<int>, partialsAt);
        QFETCH(int, feedEndsAt);
        AudioRig rig;
        prepareMode(rig, mode);
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        QCOMPARE(rig.cues(), popOnly);

        int now = 0;
        for (const int at : partialsAt) {
            // The table holds absolute times but advance takes a step, so now keeps the position:
            // results at 1000 and 3000 become steps of 1000 and 2000.
            rig.advance(std::chrono::milliseconds(at - now));
            now = at;
            rig.recognizer->sendPartial(QStringLiteral("words at %1").arg(at));
        }
        // Stops one millisecond short of the deadline, so that the single step after the checks
        // must be what ends the feed. An end that comes too early fails here, and one that comes
        // too late fails after it.
        rig.advance(std::chrono::milliseconds(feedEndsAt - 1 - now));
        QCOMPARE(rig.cues(), popOnly);
        QVERIFY(rig.audio->isListening());
        rig.advance(1ms);
        QCOMPARE(rig.cues(), popAndMorse);
        QVERIFY(rig.recognizer->lastTask()->request()->isEnded());
        QVERIFY(rig.audio->isListening()); // waiting for the final text

        rig.recognizer->sendFinal(QStringLiteral("the final words"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("the final words"));
        QVERIFY(!rig.audio->isListening());
        QVERIFY(rig.recognizer->lastTask()->isCancelled());
        // The engine is stopped by work on the audio queues, which may still be pending when the
        // result arrives.
        rig.audio->drainQueuesForTesting();
        QVERIFY(!rig.input->isRunning()); // nobody else listens: the engine stopped
    }

    void partialTranscriptsAndLevelsReachTheirHandlers()
    {
        AudioRig rig;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        QCOMPARE(rig.feed(3, 0.25f), 3);
        QCOMPARE(rig.feed(1, 0.0f), 1);
        const std::vector<float> levels = rig.levels();
        QCOMPARE(levels.size(), std::size_t(4));
        // A sine of amplitude 0.25 has a root mean square of 0.25 / sqrt(2); digital silence gives 0.
        QVERIFY(std::fabs(levels[0] - 0.25f / std::sqrt(2.0f)) < 0.005f);
        QCOMPARE(levels[3], 0.0f);
        QCOMPARE(rig.recognizer->lastTask()->request()->appendedCount(), 4);

        rig.recognizer->sendPartial(QStringLiteral("open"));
        rig.recognizer->sendPartial(QStringLiteral("open the"));
        rig.recognizer->sendFinal(QStringLiteral("open the door"));
        QVERIFY(rig.waitForResult());
        // The final text passes through the partial handler as well, so it shows up as the third
        // entry.
        QCOMPARE(rig.partials(), (QStringList {"open", "open the", "open the door"}));
        QCOMPARE(*rig.result(), QStringLiteral("open the door"));

        // After the turn, buffers go nowhere and nothing is reported.
        rig.feed(2);
        // Still the three loud buffers and the silent one from before; the two fed after the end
        // add no level.
        QCOMPARE(rig.levels().size(), std::size_t(4));
    }

    void theLevelReadsChannelZeroOfInterleavedAudio()
    {
        AudioRig rig;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        // Channel 0 carries 0.5, channel 1 is silent.
        std::vector<float> stereo(2048);
        // Steps over every second value, since the channels are interleaved. A constant 0.5 has a
        // root mean square of exactly 0.5, whereas taking both channels together would give about
        // 0.354.
        for (std::size_t i = 0; i < stereo.size(); i += 2)
            stereo[i] = 0.5f;
        QVERIFY(rig.input->deliver(AudioBuffer({44100, 2}, stereo)));
        QCOMPARE(rig.levels(), std::vector<float> {0.5f});
        // This ends only the feed; the turn itself waits for the final text sent next.
        rig.audio->stopListening();
        rig.recognizer->sendFinal(QString());
        QVERIFY(rig.waitForResult());
    }

    void theRecogniserBuildsTheTurnsRequest()
    {
        AudioRig rig;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        const RecognitionOptions& options = rig.recognizer->lastTask()->request()->options();
        QVERIFY(options.shouldReportPartialResults);
        QCOMPARE(options.contextualStrings.mid(0, 2), (QStringList {"Zorvik", "Hey Zorvik"}));
        // The seed alone follows the two fixed names, so no installed applications get into the
        // request here.
        QCOMPARE(options.contextualStrings.mid(2), AppVocabulary::seed());
        QVERIFY(options.requiresOnDeviceRecognition);
        rig.audio->stopListening();
        rig.recognizer->sendFinal(QString());
        QVERIFY(rig.waitForResult());
    }

    void serverDictationNeedsExactlyOne_data()
    {
        QTest::addColumn<std::optional<QString>>("value");
        QTest::addColumn<bool>("onDevice");
        QTest::addColumn<bool>("required");
        // On-device recognition is required wherever the recogniser supports it, unless the
        // variable is exactly "1". Values such as "true" or "1 " leave the requirement in place.
        // The last row shows that it also falls away when there is no support.
        QTest::newRow("unset") << std::optional<QString>() << true << true;
        QTest::newRow("1") << std::optional<QString>("1") << true << false;
        QTest::newRow("true") << std::optional<QString>("true") << true << true;
        QTest::newRow("1 and a blank") << std::optional<QString>("1 ") << true << true;
        QTest::newRow("no on-device support") << std::optional<QString>() << false << false;
    }

    void serverDictationNeedsExactlyOne()
    {
        QFETCH(std::optional<QString>, value);
        QFETCH(bool, onDevice);
        QFETCH(bool, required);
        // Declared before the rig, so the value is in place while the rig is built and is restored
        // only after the rig is gone. An empty optional stands for an unset variable.
        Env::Override env {{QStringLiteral("HALVO_DICTATION_SERVER"), value}};
        AudioRig rig;
        rig.recognizer->setOnDevice(onDevice);
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        QCOMPARE(rig.recognizer->lastTask()->request()->options().requiresOnDeviceRecognition, required);
        // An error is enough to end the turn, so no stopListening is needed first.
        rig.recognizer->sendError(1);
        QVERIFY(rig.waitForResult());
    }

    void aTurnThatCannotRunReturnsNothingAndOpensNothing_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("speech denied") << "speech denied";
        QTest::newRow("speech not decided") << "speech not decided";
        QTest::newRow("recording denied") << "recording denied";
        QTest::newRow("recogniser unavailable") << "recogniser unavailable";
        QTest::newRow("engine fails") << "engine fails";
    }

    void aTurnThatCannotRunReturnsNothingAndOpensNothing()
    {
        QFETCH(QString, obstacle);
        AudioRig rig;
        // The obstacle has to be in place before the turn starts. The final else serves the
        // "engine fails" row, so a new row needs a branch of its own above it.
        if (obstacle == "speech denied")
            rig.permissions->speech = Permissions::SpeechAuthorization::denied;
        else if (obstacle == "speech not decided")
            rig.permissions->speech = Permissions::SpeechAuthorization::notDetermined;
        else if (obstacle == "recording denied")
            rig.permissions->record = false;
        else if (obstacle == "recogniser unavailable")
            rig.recognizer->setAvailable(false);
        else
            rig.input->failStarts(1);
        rig.startTurn();
        QVERIFY(rig.waitForResult());
        // A refused turn still answers, with an empty string, so that its caller is not left
        // waiting.
        QCOMPARE(*rig.result(), QString());
        QVERIFY(rig.cues().isEmpty());
        QCOMPARE(rig.recognizer->taskCount(), 0);
        QVERIFY(!rig.audio->isListening());
        rig.audio->drainQueuesForTesting();
        QVERIFY(!rig.input->isRunning());
        QCOMPARE(rig.audio->router().state().engineExpected, false); // the failed turn left the router
        // Speech permission is asked for once in each row, whichever obstacle then stops the turn.
        QCOMPARE(rig.permissions->speechRequests.load(), 1);
    }

    void aSecondTurnWhileOneIsOpenGetsNothing()
    {
        AudioRig rig;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        std::optional<QString> second;
        // The coroutine takes parameters instead of captures because the lambda object dies at the
        // end of this statement, while parameters live on in the coroutine's own frame. The shared
        // pointer keeps the audio alive for as long as it runs, and the result goes to a local
        // that outlives the wait below.
        [](std::shared_ptr<Audio> audio, std::optional<QString>* out) -> QCoro::Task<> {
            *out = co_await audio->listenOnce();
        }(rig.audio, &second);
        // Waits for an answer of any kind first, since an empty string is the expected result and
        // differs from no answer yet.
        QTRY_VERIFY(second.has_value());
        QCOMPARE(*second, QString());
        QCOMPARE(rig.recognizer->taskCount(), 1);
        QVERIFY(rig.audio->isListening());
        QCOMPARE(rig.cues(), popOnly);

        rig.recognizer->sendFinal(QStringLiteral("first"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("first"));
    }

    void aRecognitionErrorEndsTheTurnWithTheLastPartial()
    {
        AudioRig rig;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        rig.recognizer->sendPartial(QStringLiteral("turn on the"));
        rig.recognizer->sendError(203, QStringLiteral("retry"));
        QVERIFY(rig.waitForResult());
        // The words recognised so far are kept, so an error does not throw away what the user has
        // already said.
        QCOMPARE(*rig.result(), QStringLiteral("turn on the"));
        QCOMPARE(rig.cues(), popOnly); // the feed never ended: no sent cue
    }

    void withoutAFinalTextTheTurnEndsThreeSecondsAfterTheFeed()
    {
        AudioRig rig;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        rig.recognizer->sendPartial(QStringLiteral("what time"));
        rig.audio->stopListening();
        rig.audio->stopListening(); // the second call does nothing
        QCOMPARE(rig.cues(), popAndMorse);
        rig.advance(2999ms);
        QVERIFY(rig.audio->isListening());
        rig.advance(1ms);
        QVERIFY(rig.waitForResult());
        // No final text ever came, so the last partial stands in for it.
        QCOMPARE(*rig.result(), QStringLiteral("what time"));
        QCOMPARE(rig.cues(), popAndMorse);
    }

    void anEarlierTurnsTimersAndResultsNeverTouchTheNextTurn()
    {
        AudioRig rig;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        // Kept now, because lastTask will give the second turn's task once that turn has started.
        const auto firstTask = rig.recognizer->lastTask();
        rig.audio->stopListening(); // arms the first turn's 3 s safety finish
        rig.advance(1000ms);
        rig.recognizer->sendFinal(QStringLiteral("first"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("first"));

        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        // This partial also starts the second turn's own pause limit of 2.75 s. The step of 2.5 s
        // stays below it, yet takes the clock to 3.5 s after the first turn's stop, past its
        // finish at 3 s. Only the old timer could end the turn here.
        rig.recognizer->sendPartial(QStringLiteral("second so far"));
        // The first turn's safety finish falls due now; it must not end the second turn.
        rig.advance(2500ms);
        QVERIFY(rig.audio->isListening());
        QVERIFY(!rig.result().has_value());
        // Neither may a late answer of the first turn's recognition task.
        QVERIFY(firstTask->isCancelled());

        rig.recognizer->sendFinal(QStringLiteral("second"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("second"));
    }

    void releasingTheHoldKeyBeforeTheMicrophoneOpensEndsTheFeedAtOnce()
    {
        AudioRig rig;
        int triggers = 0;
        rig.audio->onTrigger([&] { ++triggers; });
        rig.audio->beginHoldTurn();
        // Pressing the key only fires the trigger; opening the turn is left to the code that
        // handles it, here startTurn.
        QCOMPARE(triggers, 1);
        rig.audio->endHoldTurn();
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        // The early release is remembered: the turn still opens with Pop, but its feed ends at
        // once, with no time advanced.
        QCOMPARE(rig.cues(), popAndMorse);
        QVERIFY(rig.recognizer->lastTask()->request()->isEnded());
        rig.recognizer->sendFinal(QStringLiteral("short"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("short"));
    }

    void theHoldKeyEndsOnlyHoldTurns()
    {
        AudioRig rig;
        rig.audio->beginHoldTurn();
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        rig.audio->endHoldTurn();
        QCOMPARE(rig.cues(), popAndMorse);
        rig.recognizer->sendFinal(QStringLiteral("held"));
        QVERIFY(rig.waitForResult());

        // A tap turn keeps going when a hold key comes up that nobody pressed for it.
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        rig.audio->endHoldTurn();
        // Pop and Morse from the held turn plus Pop from this one. A fourth cue would mean that
        // the release had ended the tap turn's feed.
        QCOMPARE(rig.cues().size(), 3);
        QVERIFY(rig.audio->isListening());
        rig.recognizer->sendFinal(QStringLiteral("tapped"));
        QVERIFY(rig.waitForResult());
    }

    void aSecondHoldBeforeTheReleaseIsIgnored()
    {
        AudioRig rig;
        int triggers = 0;
        rig.audio->onTrigger([&] { ++triggers; });
        rig.audio->beginHoldTurn();
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        // The final text ends the turn while the key is still down, so the end of a turn does not
        // count as a release.
        rig.recognizer->sendFinal(QStringLiteral("done early"));
        QVERIFY(rig.waitForResult());

        rig.audio->beginHoldTurn(); // the first key is still down
        QCOMPARE(triggers, 1);
        rig.audio->endHoldTurn();
        // The release makes the key ready again, even though the turn it belonged to is long over.
        rig.audio->beginHoldTurn();
        QCOMPARE(triggers, 2);
    }

    void aMicrophoneLostMidTurnEndsTheTurnOnItsTimers()
    {
        AudioRig rig;
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        rig.feed(5);
        // The pause limit counts from here, so the feed is due to end 2.75 s later whether or not
        // audio still flows.
        rig.recognizer->sendPartial(QStringLiteral("turn off"));

        // Starts after the turn is open, so the list holds only the lines caused by losing the
        // device.
        Log::Capture log;
        rig.input->setFormat({0, 0}); // the device is gone
        rig.input->changeConfiguration();
        // The change is handled on the audio queues. Once they are drained, the first restart
        // attempt has failed and both lines are there to compare.
        rig.audio->drainQueuesForTesting();
        QCOMPARE(log.lines(),
            (QStringList {"[ZorvikAudio] input format not ready (0.0Hz 0ch) — skipping start; a retry is scheduled",
                "[ZorvikAudio] engine restart attempt 1 failed — retrying in 0.25s"}));
        QCOMPARE(rig.feed(1), 0); // no audio flows any more

        // Silence ends the feed as usual; the recogniser's last words end the turn.
        rig.advance(2749ms);
        QCOMPARE(rig.cues(), popOnly);
        rig.advance(1ms);
        QCOMPARE(rig.cues(), popAndMorse);
        rig.recognizer->sendFinal(QStringLiteral("turn off"));
        QVERIFY(rig.waitForResult());
        QCOMPARE(*rig.result(), QStringLiteral("turn off"));

        // With nobody listening, the retry chain ends at its next attempt.
        rig.audio->drainQueuesForTesting();
        // Taken after draining, so work left over from the end of the turn is already in the list.
        // An unchanged list after 20 s of virtual time means that no retry touched the input
        // again.
        const QStringList before = rig.input->calls();
        rig.advance(20s);
        QCOMPARE(rig.input->calls(), before);
        QVERIFY(!rig.audio->isListening());
    }

    void onlyTheNewestTriggerIsFired()
    {
        AudioRig rig;
        QStringList fired;
        rig.audio->onTrigger([&] { fired.append("first"); });
        rig.audio->onTrigger([&] { fired.append("second"); });
        rig.audio->beginHoldTurn();
        // Setting a trigger replaces the one before it, so the handlers do not add up.
        QCOMPARE(fired, QStringList {"second"});
    }
};

QTEST_GUILESS_MAIN(ListeningTurnTests)
#include "ListeningTurnTests.moc"
