// SPDX-License-Identifier: Apache-2.0

// The microphone engine as the voice object drives it: starts and their failures, generations, restarts and the
// retry ladder, on a fake engine and virtual time.
#include "Support/Audio/AudioRig.h"
#include "ZorvikKit/Log.h"

#include <QTest>

using namespace std::chrono_literals;
using Command = Audio::EngineCommand;

namespace {

// Takes the result at once, so the command has finished before the test goes on and the fake's
// recorded calls can be read on the next line. False means that a start was wanted and failed; a
// superseded command, which does nothing, counts as true.
bool startNow(Audio& audio, Command command)
{
    return audio.performLater(command).result();
}

// Milliseconds between consecutive starts.
QList<qint64> spacing(const std::vector<Clock::TimePoint>& starts)
{
    // A list of n starts gives n - 1 gaps, and fewer than two starts give none. Starts at 0, 0 and
    // 250 ms give 0 and 250.
    QList<qint64> gaps;
    for (std::size_t i = 1; i < starts.size(); ++i)
        gaps.append(std::chrono::duration_cast<std::chrono::milliseconds>(starts[i] - starts[i - 1]).count());
    return gaps;
}

} // namespace

// Each test builds its own rig, takes commands from the router, has the voice object perform them
// and compares the calls the fake input recorded. A configuration change is handled on a queue, so
// the tests drain the queues before they look at its effect; retries run only when the rig's time
// is advanced.
class MicrophoneEngineTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startsTheEngineWithAThousandFrameTap()
    {
        AudioRig rig;
        auto [token, command] = rig.audio->router().subscribe([](const StreamBuffer&) {});
        QVERIFY(startNow(*rig.audio, command));
        QVERIFY(rig.input->isRunning());
        // The whole list is compared, so the order is part of what is tested: the format is read
        // first, a tap is removed before one is installed, and the engine starts only once its tap
        // is in place.
        QCOMPARE(rig.input->calls(), (QStringList {"format", "removeTap", "installTap 1024", "prepare", "start"}));

        // A buffer of the running generation reaches the subscriber through the tap.
        int buffers = 0;
        // This subscriber joins a running engine, so there is no start to perform and its return
        // value is dropped. Its token is still needed later and is rebuilt there from its number.
        rig.audio->router().subscribe([&](const StreamBuffer&) { ++buffers; });
        QCOMPARE(rig.feed(2), 2);
        QCOMPARE(buffers, 2);

        // Both leave: the engine stops.
        rig.input->clearCalls();
        QCOMPARE(rig.audio->router().unsubscribe(token), Command::none());
        // Tokens count from 1, so the subscriber whose token was not kept holds number 2. It is
        // the last to leave, and its departure yields the stop.
        QCOMPARE(rig.audio->router().unsubscribe(Audio::Router::Token {2}), Command::stop(command.generation));
        QVERIFY(startNow(*rig.audio, Command::stop(command.generation)));
        QVERIFY(!rig.input->isRunning());
        QCOMPARE(rig.input->calls(), (QStringList {"removeTap", "stop"}));
    }

    void failedStartsExplainThemselves_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("calls");
        // Without a usable format the start ends right after asking for it: no tap is touched, so
        // there is nothing to take back.
        QTest::newRow("no format")
            << 0 << "[ZorvikAudio] input format not ready (0.0Hz 0ch) — skipping start; a retry is scheduled"
            << QStringList {"format"};
        // The closing removeTap is expected although installTap raised, and neither prepare nor
        // start is reached.
        QTest::newRow("tap raises")
            << 1 << "[ZorvikAudio] installTap raised (bad format) — engine not started; a retry is scheduled"
            << QStringList {"format", "removeTap", "installTap 1024", "removeTap"};
        // Here the tap was already installed when the start failed, so it has to come out again.
        // No stop is expected, since the engine never ran.
        QTest::newRow("start error") << 2 << "[ZorvikAudio] engine start failed (device busy) — a retry is scheduled"
                                     << QStringList {
                                            "format", "removeTap", "installTap 1024", "prepare", "start", "removeTap"};
    }

    void failedStartsExplainThemselves()
    {
        QFETCH(int, failure);
        QFETCH(QString, line);
        QFETCH(QStringList, calls);
        AudioRig rig;
        if (failure == 0)
            rig.input->setFormat({0, 0});
        else if (failure == 1)
            rig.input->setTapRaises(true);
        else
            rig.input->failStarts(1);
        // Capturing begins just before the command, so the comparison below demands that a failed
        // start logs exactly one line.
        Log::Capture log;
        auto command = rig.audio->router().subscribe([](const StreamBuffer&) {}).second;
        QVERIFY(!startNow(*rig.audio, command));
        QCOMPARE(log.lines(), QStringList {line});
        QCOMPARE(rig.input->calls(), calls);
        QVERIFY(!rig.input->isRunning());
        QVERIFY(!rig.input->hasTap());
        // Nothing retries a failed start by itself: the consumer decides.
        rig.advance(20s);
        QCOMPARE(rig.input->calls(), calls);
    }

    void aFormatWithoutChannelsOrWithANegativeRateIsNotReady_data()
    {
        // Each row spoils one half of the format and leaves the other usable, so neither check can
        // hide behind the other.
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("line");
        QTest::newRow("no channels")
            << 44100.0 << 0
            << "[ZorvikAudio] input format not ready (44100.0Hz 0ch) — skipping start; a retry is scheduled";
        QTest::newRow("negative rate")
            << -1.0 << 2 << "[ZorvikAudio] input format not ready (-1.0Hz 2ch) — skipping start; a retry is scheduled";
    }

    void aFormatWithoutChannelsOrWithANegativeRateIsNotReady()
    {
        QFETCH(double, rate);
        QFETCH(int, channels);
        QFETCH(QString, line);
        AudioRig rig;
        rig.input->setFormat({rate, channels});
        Log::Capture log;
        QVERIFY(!startNow(*rig.audio, rig.audio->router().subscribe([](const StreamBuffer&) {}).second));
        QCOMPARE(log.lines(), QStringList {line});
    }

    void supersededStartsAndStopsTouchNothing()
    {
        AudioRig rig;
        Audio::Router& router = rig.audio->router();
        auto [first, firstStart] = router.subscribe([](const StreamBuffer&) {});
        const Command stop = router.unsubscribe(first);
        auto [second, secondStart] = router.subscribe([](const StreamBuffer&) {});
        QCOMPARE(secondStart.generation, firstStart.generation + 1);

        // The start of the earlier generation is superseded, and so is the stop decided before the resubscribe.
        QVERIFY(startNow(*rig.audio, firstStart));
        // The stop carries generation 1 while the router is already at 2. If it were carried out,
        // it would work against the subscriber who has just arrived.
        QVERIFY(startNow(*rig.audio, stop));
        QVERIFY(rig.input->calls().isEmpty());

        QVERIFY(startNow(*rig.audio, secondStart));
        QVERIFY(rig.input->isRunning());
        rig.input->clearCalls();

        // A stop decided, then a subscriber arriving before it runs: the engine stays up, and the newcomer's
        // start finds it running.
        const Command secondStop = router.unsubscribe(second);
        auto [third, thirdStart] = router.subscribe([](const StreamBuffer&) {});
        // The stop belongs to generation 2 and the third subscriber has raised the router to 3, so
        // the stop is skipped and the engine started for generation 2 keeps running.
        QVERIFY(startNow(*rig.audio, secondStop));
        QVERIFY(startNow(*rig.audio, thirdStart));
        QVERIFY(rig.input->isRunning());
        // The list need not be empty here: what matters is that the running engine is neither
        // stopped nor started a second time.
        QVERIFY(!rig.input->calls().contains("stop"));
        QVERIFY(!rig.input->calls().contains("start"));

        // A start when nobody expects the engine any more returns true without touching it.
        const Command lastStop = router.unsubscribe(third);
        rig.input->clearCalls();
        QVERIFY(startNow(*rig.audio, thirdStart));
        QVERIFY(rig.input->calls().isEmpty());
        // Nobody subscribed after this stop was decided, so its generation is still the current
        // one and it does take the engine down.
        QVERIFY(startNow(*rig.audio, lastStop));
        QVERIFY(!rig.input->isRunning());
    }

    void failedRestartsClimbTheRetryLadder()
    {
        AudioRig rig;
        auto command = rig.audio->router().subscribe([](const StreamBuffer&) {}).second;
        QVERIFY(startNow(*rig.audio, command));
        // With -1 the starts go on failing until failStarts(0) lifts it.
        rig.input->failStarts(-1);
        Log::Capture log;

        // Lost device: the restart and the next twelve retries fail.
        rig.input->changeConfiguration();
        rig.audio->drainQueuesForTesting();
        // The wait doubles from 250 ms up to 8000 ms; the next doubling would be 16000 ms, but the
        // wait is held at 10000 ms from there on.
        const QList<qint64> ladder {250, 500, 1000, 2000, 4000, 8000, 10000, 10000, 10000, 10000, 10000, 10000};
        for (const qint64 wait : ladder) {
            const int before = rig.input->startAttempts();
            // Stopping one millisecond short pins the wait from both sides: for the first rung,
            // nothing at 249 ms and exactly one attempt at 250 ms.
            rig.advance(std::chrono::milliseconds(wait - 1));
            QCOMPARE(rig.input->startAttempts(), before);
            rig.advance(1ms);
            QCOMPARE(rig.input->startAttempts(), before + 1);
        }
        // Fourteen starts were recorded: the first one, the restart and twelve retries. They make
        // thirteen gaps, and mid(1) drops the one between the first start and the restart, which
        // is no retry wait.
        QCOMPARE(spacing(rig.input->startTimes()).mid(1), ladder);
        // The restart itself is attempt 1, so attempt n is followed by the nth wait of the ladder:
        // attempt 6 by 8000 ms, attempt 12 by 10000 ms. Thirteen attempts have failed by now, but
        // only these three are logged, which keeps a long outage from filling the log.
        QCOMPARE(log.linesStartingWith("[ZorvikAudio] engine restart attempt"),
            (QStringList {"[ZorvikAudio] engine restart attempt 1 failed — retrying in 0.25s",
                "[ZorvikAudio] engine restart attempt 6 failed — retrying in 8.0s",
                "[ZorvikAudio] engine restart attempt 12 failed — retrying in 10.0s"}));

        // The device returns: the next retry recovers and says so once.
        rig.input->failStarts(0);
        // The thirteenth failure also waits 10 s, so this step reaches exactly the next attempt.
        rig.advance(10s);
        QVERIFY(rig.input->isRunning());
        QCOMPARE(log.linesStartingWith("[ZorvikAudio] microphone engine recovered").size(), 1);
        const int attempts = rig.input->startAttempts();
        rig.advance(60s);
        QCOMPARE(rig.input->startAttempts(), attempts); // the chain has ended
    }

    void aConfigurationChangeCutsTheRetryWaitShort()
    {
        AudioRig rig;
        auto command = rig.audio->router().subscribe([](const StreamBuffer&) {}).second;
        QVERIFY(startNow(*rig.audio, command));
        rig.input->failStarts(-1);
        rig.input->changeConfiguration();
        rig.audio->drainQueuesForTesting();
        // These two steps are the first two rungs of the ladder, each long enough for one retry.
        rig.advance(250ms);
        rig.advance(500ms);
        QCOMPARE(rig.input->startAttempts(), 4); // the first start, the restart and two retries; now waiting 1 s

        // Capturing starts after the earlier failures, so only the new restart is seen. Without
        // the reset its failure would be the fourth in the row; the expected line says attempt 1.
        Log::Capture log;
        rig.advance(400ms);
        rig.input->changeConfiguration(); // restarts at once, with the count reset
        rig.audio->drainQueuesForTesting();
        QCOMPARE(rig.input->startAttempts(), 5);
        QCOMPARE(log.lines(),
            (QStringList {"[ZorvikAudio] engine start failed (device busy) — a retry is scheduled",
                "[ZorvikAudio] engine restart attempt 1 failed — retrying in 0.25s"}));
        // The retry that was waiting for 1 s never runs; the new ladder starts again at 0.25 s.
        rig.advance(249ms);
        QCOMPARE(rig.input->startAttempts(), 5);
        rig.advance(1ms);
        QCOMPARE(rig.input->startAttempts(), 6);
        // The abandoned retry had 600 ms left when the configuration changed. This step ends 749
        // ms after the change, past that moment, and the count is still 6, so the old retry is
        // really gone.
        rig.advance(499ms);
        QCOMPARE(rig.input->startAttempts(), 6);
        rig.advance(1ms);
        QCOMPARE(rig.input->startAttempts(), 7);
    }

    void restartsNeedSomeoneWhoWantsAudio()
    {
        AudioRig rig;
        Audio::Router& router = rig.audio->router();
        auto [token, start] = router.subscribe([](const StreamBuffer&) {});
        QVERIFY(startNow(*rig.audio, start));
        QVERIFY(startNow(*rig.audio, router.unsubscribe(token)));
        rig.input->clearCalls();

        rig.input->changeConfiguration();
        rig.audio->drainQueuesForTesting();
        QVERIFY(rig.input->calls().isEmpty());
        // With nobody subscribed the change must not even raise the generation; a raised number
        // would show that a restart had been granted.
        QCOMPARE(router.state().generation, start.generation);

        // A retry chain also ends when the last consumer has left.
        auto next = router.subscribe([](const StreamBuffer&) {});
        QVERIFY(startNow(*rig.audio, next.second));
        rig.input->failStarts(-1);
        rig.input->changeConfiguration();
        rig.audio->drainQueuesForTesting();
        const int attempts = rig.input->startAttempts();
        // The last consumer leaves while the first retry is still waiting its 250 ms. The stop
        // reports true although the engine is already down.
        QVERIFY(startNow(*rig.audio, router.unsubscribe(next.first)));
        // A living chain would have used up seven waits in this time, 25.75 s in all, so an
        // unchanged count shows that it ended.
        rig.advance(30s);
        QCOMPARE(rig.input->startAttempts(), attempts);
    }

    void theRestartTearsTheOldEngineDownFirst()
    {
        AudioRig rig;
        auto command = rig.audio->router().subscribe([](const StreamBuffer&) {}).second;
        QVERIFY(startNow(*rig.audio, command));
        rig.input->clearCalls();
        rig.input->changeConfiguration();
        rig.audio->drainQueuesForTesting();
        // The first three calls take the old engine down; the rest is the same sequence as an
        // ordinary start, which is why removeTap appears twice. The format is read again after the
        // reset, since the device may have changed.
        QCOMPARE(rig.input->calls(),
            (QStringList {"removeTap", "stop", "reset", "format", "removeTap", "installTap 1024", "prepare", "start"}));
        // Buffers of the old generation no longer reach anyone; the new tap delivers.
        int seen = 0;
        // Subscribed after the restart and before the old buffer is delivered, so a count of 0 can
        // only come from the outdated generation and not from a missing handler.
        rig.audio->router().subscribe([&](const StreamBuffer&) { ++seen; });
        const AudioBuffer old({48000, 1}, std::vector<float>(1024));
        rig.audio->router().deliver(StreamBuffer {old, 0}, command.generation);
        QCOMPARE(seen, 0);
        QCOMPARE(rig.feed(), 1);
        QCOMPARE(seen, 1);
    }
};

QTEST_GUILESS_MAIN(MicrophoneEngineTests)
#include "MicrophoneEngineTests.moc"
