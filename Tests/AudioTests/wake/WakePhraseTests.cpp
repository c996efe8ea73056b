// SPDX-License-Identifier: Apache-2.0

// The wake phrase of the voice object on a scripted recogniser and virtual time, and its matching rules.
#include "Support/Audio/AudioRig.h"
#include "Support/Audio/AudioTestAccess.h"
#include "Support/Audio/FakeTranscriber.h"
#include "Support/Audio/SpokenAudio.h"
#include "ZorvikKit/Log.h"

#include <QTest>

#include <atomic>

using namespace std::chrono_literals;

namespace {

// The wording is compared whole in missingOnDeviceRecognitionIsReportedOncePerEnable, so a change
// to what the user is told has to be made here too.
const QString unavailableSentence = QStringLiteral(
    "Wake word is off: no English speech model is installed for on-device recognition (the pocketsphinx-en-us "
    "package), and Zorvik won't send your microphone anywhere else.");

// The sentences the voice object hands over for the user when the wake phrase cannot listen (from any thread).
class Told {
public:
    explicit Told(AudioRig& rig)
    {
        rig.audio->onWakeUnavailable([this](const QString& text) {
            std::lock_guard guard(lock);
            told.append(text);
        });
    }

    QStringList sentences() const
    {
        // A copy leaves under the lock, so a test can compare the list while another thread may
        // still be adding to it.
        std::lock_guard guard(lock);
        return told;
    }

private:
    // Mutable, because the const sentences() has to lock it as well.
    mutable std::mutex lock;
    QStringList told;
};

// Enables the wake phrase and waits for its recognition to start.
bool enable(AudioRig& rig)
{
    rig.audio->enableWakeWord();
    // The count must be exactly 1, so this works only on a rig whose recogniser has started
    // nothing yet. It gives false when the wait runs out, which the caller has to check.
    const bool started = QTest::qWaitFor([&] { return rig.recognizer->taskCount() == 1; });
    // Work queued behind the start is finished here, so that the test's next step does not race
    // with it.
    rig.audio->drainQueuesForTesting();
    return started;
}

// Waits for a retried start to listen: the recognition starts first and the microphone after it, on another
// thread, which a loaded machine makes slow.
bool listensAgain(AudioRig& rig)
{
    // In real milliseconds, unlike the time rig.advance() moves. Each of the two waits gets the
    // whole 15 s.
    constexpr int wait = 15000;
    // Exactly one recognition is expected, so this only suits tests in which every earlier start
    // failed before a recognition began.
    return QTest::qWaitFor([&] { return rig.recognizer->taskCount() == 1; }, wait)
        && QTest::qWaitFor([&] { return rig.input->isRunning(); }, wait);
}

} // namespace

// Checks when the wake phrase fires, restarts, backs off and gives the microphone up. The matching
// and distance tests call the rules directly. The others each build their own AudioRig, so no
// state passes between them. They enable the wake phrase, hand the recogniser its results and move
// virtual time forward by hand. The recogniser's task count is the main evidence: it counts
// recognitions ever started, cancelled ones included, so a count that stays put means that nothing
// restarted.
class WakePhraseTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the rule from both sides: the greeting has to come before the name, the name
    // may be misspelt a little, and a shorter name tolerates less.
    void matching_data()
    {
        QTest::addColumn<QString>("heard");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");

        QTest::newRow("greeting and more") << "Hey Zorvik, what's up"
                                           << "zorvik" << true;
        QTest::newRow("name alone") << "zorvik"
                                    << "zorvik" << false;
        // Two letters differ, u for o and e for i, which is still near enough for a six-letter
        // name.
        QTest::newRow("close spelling, distance 2") << "hey zurvek"
                                                    << "zorvik" << true;
        QTest::newRow("too short, distance 4") << "hey zo"
                                               << "zorvik" << false;
        // Only one letter away from the name, nearer than the accepted "zurvek", yet refused: the
        // first letter has to agree whatever the distance.
        QTest::newRow("wrong first letter") << "hey borvik"
                                            << "zorvik" << false;
        QTest::newRow("five letters, distance 1") << "hey roben"
                                                  << "robin" << true;
        // Three edits: u for o, e for i, and the s too many.
        QTest::newRow("five letters, distance 3") << "hey rubens"
                                                  << "robin" << false;
        QTest::newRow("short name, distance 1") << "hey mac"
                                                << "max" << true;
        QTest::newRow("short name, distance 2") << "hey mike"
                                                << "max" << false;
        // Recognisers may run the greeting and the name together, so one word that begins with the
        // greeting is tried as well.
        QTest::newRow("joined form") << "heyzorvik"
                                     << "zorvik" << true;
        QTest::newRow("too short to be joined") << "heyo"
                                                << "zorvik" << false;
        // Neither piece is the name, but "zor" and "vik" put together are.
        QTest::newRow("name in two pieces") << "hey zor vik"
                                            << "zorvik" << true;
        // "zorv" lacks two letters of "zorvik", so it is at distance 2, as "zurvek" is, and
        // matches without the piece after it.
        QTest::newRow("second piece too long, first piece near enough") << "hey zorv ikkk"
                                                                        << "zorvik" << true;
        // The digit ends the first word, which leaves "hey" and "zorvik" as for a spoken space.
        QTest::newRow("digits separate words") << "hey2zorvik"
                                               << "zorvik" << true;
        QTest::newRow("hey as the last word") << "well hey"
                                              << "zorvik" << false;
        QTest::newRow("later in the sentence") << "so, hey Zorvik!"
                                               << "zorvik" << true;
        // Case must not count on either side: here the name is in capitals, in the first row the
        // heard text has one.
        QTest::newRow("name set in capitals") << "hey robin"
                                              << "ROBIN" << true;
        // A word does follow the greeting, but an empty name must match nothing, or every "hey"
        // would fire.
        QTest::newRow("empty name") << "hey there"
                                    << "" << false;
        // Four edits away, as far as "hey zo" above, which is refused. Far spellings like this one
        // are accepted for the default name, so distance alone does not decide.
        QTest::newRow("default name, far spelling") << "hey zorrovich"
                                                    << "zorvik" << true;
        // "zorrovich" is four edits from "zorrie" too, but the tolerance for far spellings must
        // not extend to a name the user chose.
        QTest::newRow("far spelling of another name") << "hey zorrovich"
                                                      << "zorrie" << false;
        // The accented letter has to count as part of the word, not as a separator that would cut
        // the name to "zo".
        QTest::newRow("accented name") << "hey Zoé"
                                       << "zoé" << true;
    }

    void matching()
    {
        QFETCH(QString, heard);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QCOMPARE(Audio::matchesWake(heard, name), matches);
    }

    void distance_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("distance");
        QTest::newRow("equal") << "zorvik"
                               << "zorvik" << 0;
        QTest::newRow("empty and word") << ""
                                        << "abc" << 3;
        QTest::newRow("word and empty") << "abcd"
                                        << "" << 4;
        QTest::newRow("substitutions") << "zurvek"
                                       << "zorvik" << 2;
        // Two substitutions, k to s and e to i, and a g added at the end make 3.
        QTest::newRow("insertion and deletion") << "kitten"
                                                << "sitting" << 3;
        QTest::newRow("characters as seen") << "e\u0301a"
                                            << "ea" << 1;
        // The hand and its skin tone take four UTF-16 units but are seen as one character, so
        // removing them costs 1 and not 4.
        QTest::newRow("emoji are one character") << "\U0001F44B\U0001F3FDx"
                                                 << "x" << 1;
    }

    void distance()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, distance);
        QCOMPARE(Audio::editDistance(a, b), distance);
        // The distance must not depend on the order of the arguments: what is an insertion one way
        // is a deletion the other.
        QCOMPARE(Audio::editDistance(b, a), distance);
    }

    void hearingTheNameFiresTheTriggerOnce()
    {
        AudioRig rig;
        std::atomic<int> triggers {0};
        rig.audio->onTrigger([&triggers] { ++triggers; });
        // The capture has to exist before enabling, because the arming and listening lines are
        // written while the wake phrase starts.
        Log::Capture log;
        QVERIFY(enable(rig));
        QVERIFY(
            log.contains(QStringLiteral("[ZorvikAudio][wake] arming — speechAuth=3 (3=authorized) micGranted=true")));
        QVERIFY(log.contains(QStringLiteral("[ZorvikAudio][wake] listening for the wake phrase")));

        const RecognitionOptions& options = rig.recognizer->lastTask()->request()->options();
        // The default name, bare and with both spellings of the greeting, is given to the
        // recogniser as phrases to expect.
        QCOMPARE(options.contextualStrings, (QStringList {"Zorvik", "Hey Zorvik", "hey Zorvik"}));
        // The room's audio is listened to all the time, so the recognition has to stay on this
        // machine.
        QVERIFY(options.requiresOnDeviceRecognition);
        // The phrase is acted on from partial results. Without them the trigger would wait for the
        // end of an utterance.
        QVERIFY(options.shouldReportPartialResults);
        QVERIFY(options.listensForPhrasesOnly);
        QVERIFY(rig.input->isRunning());
        rig.feed(2);
        // Both buffers the microphone delivered reached the recognition request.
        QCOMPARE(rig.recognizer->lastTask()->request()->appendedCount(), 2);

        rig.recognizer->sendPartial(QStringLiteral("hey"));
        // The greeting alone is not enough. The next partial result repeats it with the name, as
        // results of one recognition grow.
        QCOMPARE(triggers.load(), 0);
        rig.recognizer->sendPartial(QStringLiteral("hey Zorvik"));
        QCOMPARE(triggers.load(), 1);
        QVERIFY(log.contains(QStringLiteral("[ZorvikAudio][wake] heard: hey Zorvik")));
        QVERIFY(log.contains(QStringLiteral("[ZorvikAudio][wake] wake phrase detected")));
        QCOMPARE(AudioTestAccess::nextCaptureMode(*rig.audio), Audio::CaptureMode::wake);
        QVERIFY(rig.recognizer->lastTask()->isCancelled());
        // A late result of the same recognition is ignored.
        rig.recognizer->sendPartial(QStringLiteral("hey Zorvik what"));
        QCOMPARE(triggers.load(), 1);
        // The microphone stays subscribed; a new recognition starts 3 s later.
        QVERIFY(AudioTestAccess::hasWakeSubscription(*rig.audio));
        // The pause is checked from both sides: at 2900 ms there is still only the first,
        // cancelled recognition, and at 3000 ms the second one starts.
        rig.advance(2900ms);
        QCOMPARE(rig.recognizer->taskCount(), 1);
        rig.advance(100ms);
        QCOMPARE(rig.recognizer->taskCount(), 2);
    }

    void heardLinesKeepTheLastSixtyCharacters()
    {
        AudioRig rig;
        QVERIFY(enable(rig));
        Log::Capture log;
        // 74 characters in all. The last 60 are 56 times the letter a, the line break and "end",
        // so the expected line also covers how a line break is escaped.
        const QString longText = QString(70, u'a') + QStringLiteral("\nend");
        rig.recognizer->sendPartial(longText);
        // A recogniser may report the same text again. The repeat must add no second line to the
        // log.
        rig.recognizer->sendPartial(longText);
        const QStringList heard = log.linesStartingWith(QStringLiteral("[ZorvikAudio][wake] heard: "));
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard.first(), QStringLiteral("[ZorvikAudio][wake] heard: ") + Log::escaped(longText.right(60)));
    }

    void errorsRestartAfterAPause()
    {
        AudioRig rig;
        QVERIFY(enable(rig));
        Log::Capture log;
        rig.recognizer->sendError(1110);
        QVERIFY(log.contains(QStringLiteral("[ZorvikAudio][wake] recognition ended (1110) — recycling")));
        // Only the recognition ended. The microphone stays subscribed through the pause, so the
        // restart does not have to open it again.
        QVERIFY(AudioTestAccess::hasWakeSubscription(*rig.audio));
        // One millisecond short of the 400 ms pause nothing has started, and the next millisecond
        // brings the new recognition.
        rig.advance(399ms);
        QCOMPARE(rig.recognizer->taskCount(), 1);
        rig.advance(1ms);
        QCOMPARE(rig.recognizer->taskCount(), 2);
    }

    void recognitionIsRecycledEvery55Seconds()
    {
        AudioRig rig;
        QVERIFY(enable(rig));
        // Taken after the first start, to show at the end that two recyclings opened the
        // microphone no further time.
        const int starts = rig.input->startAttempts();
        rig.advance(54999ms);
        QCOMPARE(rig.recognizer->taskCount(), 1);
        rig.advance(1ms);
        QCOMPARE(rig.recognizer->taskCount(), 2);
        QVERIFY(rig.recognizer->lastTask() != nullptr);
        // A second full period shows that the new recognition sets its own timer and that
        // recycling goes on.
        rig.advance(55000ms);
        QCOMPARE(rig.recognizer->taskCount(), 3);
        QCOMPARE(rig.input->startAttempts(), starts);
    }

    void aNewNameTakesEffectAtOnce()
    {
        AudioRig rig;
        std::atomic<int> triggers {0};
        rig.audio->onTrigger([&triggers] { ++triggers; });
        QVERIFY(enable(rig));
        // Nothing is left of this name once trimmed, so it is ignored and the running recognition
        // goes on undisturbed.
        rig.audio->setWakeName(QStringLiteral("   "));
        QCOMPARE(rig.recognizer->taskCount(), 1);
        // No time is advanced here: the new name restarts the recognition within the call, and the
        // spaces around it are gone from the phrases below.
        rig.audio->setWakeName(QStringLiteral("  Robin Hood "));
        QCOMPARE(rig.recognizer->taskCount(), 2);
        QCOMPARE(rig.recognizer->lastTask()->request()->options().contextualStrings,
            (QStringList {"Robin Hood", "Hey Robin Hood", "hey Robin Hood"}));
        // The old name must stop working as soon as the new one is set.
        rig.recognizer->sendPartial(QStringLiteral("hey zorvik"));
        QCOMPARE(triggers.load(), 0);
        rig.recognizer->sendPartial(QStringLiteral("hey robin"));
        QCOMPARE(triggers.load(), 0); // the name is two words, matched as "robin hood" against one word
        // "robinhood" is one edit, the space, away from "robin hood", while "robin" alone is five
        // away.
        rig.recognizer->sendPartial(QStringLiteral("hey robinhood"));
        QCOMPARE(triggers.load(), 1);
    }

    void disablingReleasesTheMicrophone()
    {
        AudioRig rig;
        QVERIFY(enable(rig));
        rig.audio->disableWakeWord();
        // The microphone is released on a queue, so the checks below would come too early without
        // this.
        rig.audio->drainQueuesForTesting();
        QVERIFY(!AudioTestAccess::hasWakeSubscription(*rig.audio));
        QVERIFY(!rig.input->isRunning());
        QVERIFY(rig.recognizer->lastTask()->isCancelled());
        // A minute is longer than the 400 ms and 3 s pauses and the 55 s recycling, so a timer
        // left running would show as a second recognition.
        rig.advance(60s);
        QCOMPARE(rig.recognizer->taskCount(), 1);
    }

    void aTurnTakesTheMicrophoneAndGivesItBack()
    {
        AudioRig rig;
        QVERIFY(enable(rig));
        rig.startTurn();
        QVERIFY(rig.waitForCapture());
        QCOMPARE(rig.recognizer->taskCount(), 2); // the wake recognition, then the turn's
        QVERIFY(!AudioTestAccess::hasWakeSubscription(*rig.audio));
        QVERIFY(rig.input->isRunning());
        // A final result ends the turn, after which the wake phrase has to take the microphone
        // back without being enabled again.
        rig.recognizer->sendFinal(QStringLiteral("what time is it"));
        QVERIFY(rig.waitForResult());
        rig.audio->drainQueuesForTesting();
        QCOMPARE(rig.recognizer->taskCount(), 3);
        QVERIFY(AudioTestAccess::hasWakeSubscription(*rig.audio));
        QVERIFY(rig.input->isRunning());
        // This marks the third recognition as the wake phrase's and not a second one of the turn.
        QVERIFY(rig.recognizer->lastTask()->request()->options().listensForPhrasesOnly);
    }

    // The turn that the wake phrase starts begins where the phrase ended: what was said while the turn opened
    // comes first, every frame once and in order, then the live audio, both to the turn's recogniser and to the
    // audio kept for the brain's transcription.
    void theTurnBeginsWhereThePhraseEnded_data()
    {
        // Empty when the recogniser gives no place for the phrase. Otherwise a frame count from
        // the start of the stream.
        QTest::addColumn<std::optional<quint64>>("phraseEnd"); // as the wake recogniser placed it
        QTest::addColumn<int>("buffersWhileOpening"); // said after the detection, before the turn's first buffer
        QTest::addColumn<bool>("holdKey"); // the hold-to-talk key went down meanwhile
        QTest::addColumn<quint64>("turnStart");

        // Ten buffers of 1024 frames come before the detection; the ring keeps 5 s at 48 kHz.
        QTest::newRow("phrase end in the ring") << std::optional<quint64>(9000) << 20 << false << quint64(9000);
        // The first live buffer is the 311th; the ring then holds the 240000 frames up to its end.
        QTest::newRow("phrase end older than the ring")
            << std::optional<quint64>(9000) << 300 << false << quint64(311 * 1024 - 240000);
        // Without a place for the phrase the turn starts at the detection, after 10 buffers or
        // 10240 frames, so the speech after it is kept and the phrase itself is left out.
        QTest::newRow("recogniser that cannot place the phrase")
            << std::optional<quint64>() << 20 << false << quint64(10 * 1024);
        // A held key means that the user starts speaking on purpose, so nothing from before is put
        // in front: the turn begins with the live audio, after 10 + 20 buffers or 30720 frames.
        QTest::newRow("hold turn") << std::optional<quint64>(9000) << 20 << true << quint64(30 * 1024);
    }

    void theTurnBeginsWhereThePhraseEnded()
    {
        QFETCH(std::optional<quint64>, phraseEnd);
        QFETCH(int, buffersWhileOpening);
        QFETCH(bool, holdKey);
        QFETCH(quint64, turnStart);
        AudioRig rig;
        FakeTranscriber transcriber;
        rig.audio->setTranscriptionProvider(transcriber.provider());
        QVERIFY(enable(rig));
        // Every sample holds its own stream position.
        quint64 next = 0;
        auto play = [&](int buffers) {
            for (int i = 0; i < buffers; ++i) {
                std::vector<float> samples(1024);
                // A float holds whole numbers exactly up to 2^24. The longest row ends at 313 *
                // 1024 = 320512, so positions can later be compared for equality.
                for (std::size_t k = 0; k < samples.size(); ++k)
                    samples[k] = float(next + k);
                next += samples.size();
                rig.input->deliver(AudioBuffer({48000, 1}, std::move(samples)));
            }
        };
        play(10);
        // The recogniser's positions have to be those of the microphone's stream, or a phrase end
        // of 9000 would point at other audio.
        QCOMPARE(rig.recognizer->lastTask()->request()->streamPosition(5000), std::optional<quint64>(5000));
        rig.recognizer->sendPartial(QStringLiteral("hey Zorvik"), phraseEnd);
        // These buffers arrive when the phrase has fired but the turn is not open yet, which is
        // the stretch that could be lost.
        play(buffersWhileOpening);
        if (holdKey)
            rig.audio->beginHoldTurn();
        rig.startTurn();
        // The live buffers may only follow once the turn captures, or they would count as audio
        // from before it.
        QVERIFY(rig.waitForCapture());
        play(3);
        rig.audio->stopListening();

        std::vector<float> heard;
        for (const AudioBuffer& buffer : rig.recognizer->lastTask()->request()->take().buffers)
            heard.insert(heard.end(), buffer.samples().begin(), buffer.samples().end());
        // In the first row 33 buffers or 33792 frames are played and the turn starts at 9000, so
        // 24792 frames are expected.
        QCOMPARE(heard.size(), std::size_t(next - turnStart));
        // Each frame has to be its predecessor plus one, so a gap, a repeat or a swapped buffer
        // fails at the frame where it happens.
        for (std::size_t i = 0; i < heard.size(); ++i)
            if (heard[i] != float(turnStart + i))
                QFAIL(qPrintable(QStringLiteral("frame %1 of the turn is %2").arg(i).arg(heard[i])));
        // The same stretch, at 16 kHz.
        QVERIFY(transcriber.waitForRequests(1));
        const auto kept = SpokenAudio::read(transcriber.wav(0));
        QVERIFY(kept);
        // 48 kHz to 16 kHz leaves a third of the frames, 24792 / 3 = 8264 in the first row. Two
        // samples of slack allow for rounding in the conversion.
        QVERIFY2(std::abs(double(kept->samples.size()) - double(next - turnStart) / 3) <= 2,
            qPrintable(QString::number(kept->samples.size())));
    }

    void engineThatWillNotStartIsRetried()
    {
        AudioRig rig;
        rig.input->failStarts(1);
        rig.audio->enableWakeWord();
        QTRY_VERIFY(!AudioTestAccess::hasWakeSubscription(*rig.audio));
        rig.audio->drainQueuesForTesting();
        // The failed start left no recognition behind, which listensAgain() relies on when it
        // waits for the first one.
        QCOMPARE(rig.recognizer->taskCount(), 0);
        rig.advance(400ms);
        QVERIFY(listensAgain(rig));
    }

    // A microphone that fails every start: the tries back off, twice as long each time, the user is told once,
    // and a microphone that comes back is listened to.
    void aMicrophoneThatNeverStartsIsTriedLessOften()
    {
        AudioRig rig;
        const Told told(rig);
        // Here every start fails until failStarts(0) below.
        rig.input->failStarts(-1);
        rig.audio->enableWakeWord();
        QTRY_COMPARE(rig.input->startAttempts(), 1);
        // 45 s in small steps, so that the engine's answers from its own thread are noticed near
        // the time they belong to.
        for (int step = 0; step < 450; ++step)
            rig.advance(100ms);
        const std::vector<Clock::TimePoint> starts = rig.input->startTimes();
        QList<qint64> gaps;
        for (std::size_t i = 1; i < starts.size(); ++i)
            gaps.append(std::chrono::duration_cast<std::chrono::milliseconds>(starts[i] - starts[i - 1]).count());
        // Each retry waits twice as long as the one before (up to a minute). The engine answers a start on its
        // own thread, so a retry may be scheduled a step or two of the rig's clock late.
        const QList<qint64> backOff {400, 800, 1600, 3200, 6400, 12800};
        // The six waits add up to 25.2 s. The seventh, of 25.6 s, would end at about 50.8 s, after
        // the 45 s played here.
        QCOMPARE(gaps.size(), backOff.size());
        for (qsizetype i = 0; i < gaps.size(); ++i)
            QVERIFY2(gaps[i] >= backOff[i] && gaps[i] <= backOff[i] + 200,
                qPrintable(QStringLiteral("retry %1 came after %2 ms").arg(i + 1).arg(gaps[i])));
        QCOMPARE(told.sentences(),
            QStringList {QStringLiteral("Zorvik can't find a microphone — the wake word will start listening "
                                        "once one is available.")});

        rig.input->failStarts(0);
        // This brings the clock to 55 s, past the retry due at about 50.8 s, which now finds a
        // working microphone.
        rig.advance(10s);
        QVERIFY(listensAgain(rig));
        QCOMPARE(told.sentences().size(), 1);
    }

    // No sound server at all, for a long time: the microphone is tried less and less often (also when other
    // parts of the voice try it meanwhile, as the end of each spoken sentence does), the log says so once and
    // the user is told once why. When the server comes, the wake phrase listens at once, not at the next try.
    void noSoundServerIsToldOnceAndHeardWhenItComes()
    {
        AudioRig rig;
        const Told told(rig);
        rig.input->setSoundServer(false);
        rig.input->setFormat({0, 0});
        Log::Capture log;
        // A try is counted by its question for the input format, which is asked even when there is
        // no usable format to start with.
        const auto tries = [&] { return rig.input->calls().count(QStringLiteral("format")); };
        rig.audio->enableWakeWord();
        QTRY_COMPARE(tries(), 1);
        int before = 0;
        for (int second = 1; second <= 600; ++second) {
            rig.advance(1s);
            // Something else starts the wake phrase now and then.
            if (second % 100 == 0)
                rig.audio->enableWakeWord();
            // Counting starts halfway, when the waits have already grown to their limit of a
            // minute.
            if (second == 300)
                before = tries();
        }
        // At most one try a minute by then, and the few from elsewhere.
        QTRY_VERIFY(tries() >= before + 5);
        // Five minutes at one try a minute give 5, and enabling again at 400, 500 and 600 s gives
        // 3 more, so 8 at most.
        QVERIFY2(tries() - before <= 8, qPrintable(QStringLiteral("%1 tries in 5 minutes").arg(tries() - before)));
        QCOMPARE(log.linesStartingWith(QStringLiteral("[ZorvikAudio] input format not ready")).size(), 1);
        QCOMPARE(log.lines().count(QStringLiteral("[ZorvikAudio][wake] listening for the wake phrase")), 1);
        QCOMPARE(told.sentences(),
            QStringList {QStringLiteral("Zorvik can't reach the sound server, so it can't hear you — the wake "
                                        "word will start listening once the sound server runs.")});

        rig.input->setSoundServer(true);
        rig.input->setFormat({48000, 1});
        // No virtual time passes after this, so listening can only begin because of the change
        // itself and not because a retry came due.
        rig.input->changeConfiguration();
        QVERIFY(listensAgain(rig));
        QTRY_VERIFY(log.lines().filter(QStringLiteral("[ZorvikAudio][wake] the microphone started after")).size() == 1);
        QCOMPARE(told.sentences().size(), 1);
    }

    void missingRecognizerTurnsTheWakePhraseOff_data()
    {
        QTest::addColumn<bool>("present");
        QTest::newRow("none") << false;
        QTest::newRow("not available") << true;
    }

    void missingRecognizerTurnsTheWakePhraseOff()
    {
        // The two rows differ in whether there is a recogniser object at all. The log line tells
        // them apart by its nil value, but the outcome is the same.
        QFETCH(bool, present);
        AudioRig rig;
        if (present)
            rig.recognizer->setAvailable(false);
        else
            AudioTestAccess::removeRecognizer(*rig.audio);
        Log::Capture log;
        rig.audio->enableWakeWord();
        const QString line = QStringLiteral("[ZorvikAudio][wake] recognizer unavailable (nil=%1) — wake word OFF")
                                 .arg(present ? QStringLiteral("false") : QStringLiteral("true"));
        QTRY_VERIFY(log.contains(line));
        rig.audio->drainQueuesForTesting();
        QVERIFY(!AudioTestAccess::hasWakeSubscription(*rig.audio));
        QVERIFY(!rig.input->isRunning());
        // Unlike a microphone that fails, a missing recogniser is not tried again on a timer.
        rig.advance(60s);
        QCOMPARE(rig.recognizer->taskCount(), 0);
    }

    void missingOnDeviceRecognitionIsReportedOncePerEnable()
    {
        AudioRig rig;
        rig.recognizer->setOnDevice(false);
        QStringList sentences;
        std::mutex sentencesLock;
        rig.audio->onWakeUnavailable([&](const QString& text) {
            std::lock_guard guard(sentencesLock);
            sentences.append(text);
        });
        Log::Capture log;
        const QString prefix = QStringLiteral("[ZorvikAudio][wake] on-device speech recognition is unavailable for ");
        rig.audio->enableWakeWord();
        // The log line is waited for, because the check for on-device recognition need not be
        // finished when enableWakeWord() returns.
        QTRY_COMPARE(log.linesStartingWith(prefix).size(), 1);
        QCOMPARE(log.linesStartingWith(prefix).first(),
            prefix + rig.recognizer->localeIdentifier()
                + QStringLiteral(" — wake word OFF. It will not listen at all rather than send this room's "
                                 "audio to a server."));
        QCOMPARE(sentences, QStringList {unavailableSentence});

        // Every spoken reply ends a mute, which tries again: quietly now.
        for (int i = 0; i < 3; ++i) {
            rig.audio->speak(QStringLiteral("Reply."));
            rig.systemVoice->finishAll();
            // Eight steps of 150 ms give each reply 1.2 s of virtual time for its mute to end and
            // the wake phrase to be tried again.
            for (int t = 0; t < 8; ++t)
                rig.advance(150ms);
        }
        // A new name restarts the wake phrase as well, and that try has to stay as quiet as those
        // after the replies.
        rig.audio->setWakeName(QStringLiteral("robin"));
        QCOMPARE(log.linesStartingWith(prefix).size(), 1);
        QCOMPARE(sentences.size(), 1);
        QVERIFY(!rig.input->isRunning());

        // Turning the wake phrase off and on is a fresh request by the user, so the reason is
        // logged and told once more.
        rig.audio->disableWakeWord();
        rig.audio->enableWakeWord();
        QTRY_COMPARE(log.linesStartingWith(prefix).size(), 2);
        QCOMPARE(sentences.size(), 2);
    }
};

// The guiless main still creates a QCoreApplication, whose events the waits above process, and
// needs no display.
QTEST_GUILESS_MAIN(WakePhraseTests)
#include "WakePhraseTests.moc"
