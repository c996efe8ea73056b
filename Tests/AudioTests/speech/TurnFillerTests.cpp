// SPDX-License-Identifier: Apache-2.0

#include "ZorvikAudio/speech/TurnFiller.h"
#include "ZorvikKit/ManualClock.h"

#include <QPromise>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;
using Verdict = TurnFiller::Verdict;

// Lets a Verdict travel through the QVariant that addColumn and QFETCH use. The macro has to stand
// outside any namespace, hence its place above the anonymous one.
Q_DECLARE_METATYPE(TurnFiller::Verdict)

namespace {

// What a run did, in virtual milliseconds since it started.
struct Record {
    QList<int> fillers;
    QList<int> cuts;
    int polls = 0;
    bool returned = false;
};

// The callers drop the returned task: a QCoro task starts at once and runs to its first
// suspension, so the poll at 0 ms happens inside the call. The record is shared because the
// suspended coroutine may outlive the caller's interest in it; the clock is only referenced and
// must outlive the run. A negative replyBeginsAtMs means that the reply never begins.
QCoro::Task<> runAndMark(ManualClock& clock, std::shared_ptr<Record> record, int replyBeginsAtMs, CancelToken token)
{
    const auto start = clock.now();
    auto sinceStart = [&clock, start] { return int((clock.now() - start) / 1ms); };
    co_await TurnFiller::run(
        clock, TurnFiller::delay, 0.15,
        [record, sinceStart, replyBeginsAtMs] {
            ++record->polls;
            return QtFuture::makeReadyFuture(replyBeginsAtMs >= 0 && sinceStart() >= replyBeginsAtMs);
        },
        [record, sinceStart] { record->fillers.append(sinceStart()); },
        [record, sinceStart] { record->cuts.append(sinceStart()); }, token);
    // Reached only when run() ends, whether after a cut or through the token, so the flag tells a
    // finished run from one still polling.
    record->returned = true;
}

// The callbacks read their times from the clock, so the size of a step limits how late a time can
// look. Steps of 10 ms divide the 150 ms poll interval evenly, which gives exact times such as
// 2250. A total that is no multiple of 10 ms is rounded up: 15 ms advances 20.
void advanceBy(ManualClock& clock, std::chrono::milliseconds total)
{
    for (auto done = 0ms; done < total; done += 10ms)
        clock.advance(10ms);
}

} // namespace

class TurnFillerTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decide_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<bool>("replyBegun");
        QTest::addColumn<bool>("fillerSpoken");
        QTest::addColumn<Verdict>("verdict");
        // The limit is inclusive: 2.2 s elapsed against a delay of 2.2 s already speaks, 2.19 s
        // doesn't.
        QTest::newRow("at the delay") << 2.2 << false << false << Verdict::speakFiller;
        QTest::newRow("just before") << 2.19 << false << false << Verdict::hold;
        // Once a filler was spoken, the begun reply alone decides on the cut; the elapsed time,
        // 0.1 s here and 30 s in the next row, plays no part.
        QTest::newRow("reply begun after a filler") << 0.1 << true << true << Verdict::cutFiller;
        QTest::newRow("reply begun late after a filler") << 30.0 << true << true << Verdict::cutFiller;
        QTest::newRow("reply begun, no filler") << 0.1 << true << false << Verdict::hold;
        QTest::newRow("reply begun late, no filler") << 30.0 << true << false << Verdict::hold;
        QTest::newRow("filler said, no reply yet") << 10.0 << false << true << Verdict::hold;
    }

    void decide()
    {
        QFETCH(double, elapsed);
        QFETCH(bool, replyBegun);
        QFETCH(bool, fillerSpoken);
        QFETCH(Verdict, verdict);
        QCOMPARE(TurnFiller::decide(elapsed, replyBegun, fillerSpoken, 2.2), verdict);
    }

    void aSlowReplyGetsOneFillerThenOneCut()
    {
        ManualClock clock;
        auto record = std::make_shared<Record>();
        // The default token is never cancelled, so this run has to end by itself once it has cut
        // the filler.
        runAndMark(clock, record, 5000, {});
        advanceBy(clock, 6s);
        QCOMPARE(record->fillers, QList<int> {2250}); // the first poll at or after 2.2 s
        QCOMPARE(record->cuts, QList<int> {5100}); // the first poll after the reply began
        QVERIFY(record->returned);
    }

    // Without a filler there is nothing to cut, so no verdict ends the run: it keeps polling until
    // the token is cancelled.
    void aQuickReplyGetsNoFillerAndThePollsGoOn()
    {
        ManualClock clock;
        auto record = std::make_shared<Record>();
        CancelToken token;
        runAndMark(clock, record, 1000, token);
        advanceBy(clock, 10s);
        QVERIFY(record->fillers.isEmpty());
        QVERIFY(record->cuts.isEmpty());
        QVERIFY(!record->returned);
        QCOMPARE(record->polls, 67); // at 0, 0.15, ... 9.9 s
        token.cancel();
        QTRY_VERIFY(record->returned);
        QVERIFY(record->fillers.isEmpty() && record->cuts.isEmpty());
    }

    void cancellingDuringASleepCallsNothing()
    {
        ManualClock clock;
        auto record = std::make_shared<Record>();
        CancelToken token;
        runAndMark(clock, record, 5000, token);
        // Polls fall at multiples of 150 ms, so the last was at 2100 and the next is due at 2250:
        // the cancel arrives in the middle of a sleep, just before the filler would be due.
        advanceBy(clock, 2200ms);
        QVERIFY(record->fillers.isEmpty());
        token.cancel();
        QTRY_VERIFY(record->returned);
        // Goes well past both the filler's time and the reply's, so a poll that survived the
        // cancel would show up in the lists.
        advanceBy(clock, 5s);
        QVERIFY(record->fillers.isEmpty());
        QVERIFY(record->cuts.isEmpty());
    }

    void aReplyQuestionThatFailsCountsAsNotBegun()
    {
        ManualClock clock;
        QList<int> fillers;
        bool returned = false;
        CancelToken token;
        auto start = clock.now();
        // The lambda captures nothing, since its closure dies at the end of this statement while
        // the coroutine is still suspended. Parameters live in the coroutine's frame instead, and
        // the references among them point to locals of the test.
        [](ManualClock& clock, QList<int>& fillers, bool& returned, CancelToken token,
            Clock::TimePoint start) -> QCoro::Task<> {
            co_await TurnFiller::run(
                clock, 2.2, 0.15,
                [] {
                    QPromise<bool> failed;
                    failed.start();
                    failed.finish(); // no answer at all
                    return failed.future();
                },
                [&] { fillers.append(int((clock.now() - start) / 1ms)); }, [] {}, token);
            returned = true;
        }(clock, fillers, returned, token, start);
        advanceBy(clock, 3s);
        QCOMPARE(fillers, QList<int> {2250});
        // The coroutine holds references to this function's locals, so it has to be brought to its
        // end before the test returns.
        token.cancel();
        QTRY_VERIFY(returned);
    }
};

QTEST_GUILESS_MAIN(TurnFillerTests)
#include "TurnFillerTests.moc"
