// SPDX-License-Identifier: Apache-2.0

#include "ZorvikKit/CancelToken.h"
#include "ZorvikKit/Main.h"
#include "ZorvikKit/ManualClock.h"
#include "ZorvikKit/PollBeat.h"
#include "ZorvikKit/SerialQueue.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QThread>

#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Collects labels from any thread.
struct Trail {
    // Guards items: add runs on a queue's thread while the test reads from its own.
    std::mutex lock;
    QStringList items;
    void add(const QString& item)
    {
        std::lock_guard guard(lock);
        items.append(item);
    }
    // Returns a copy made under the lock, so the comparison works on a list that no longer
    // changes.
    QStringList snapshot()
    {
        std::lock_guard guard(lock);
        return items;
    }
};

// The coroutine runs at once up to its first suspension and goes on after the caller drops the
// task. The clock and the result must therefore outlive it, while the token is copied into its
// frame. The result stays empty while it sleeps, then holds true for a full sleep or false for a
// cancelled one.
QCoro::Task<> sleeper(Clock& clock, Clock::Duration delay, CancelToken token, std::optional<bool>* result)
{
    *result = co_await clock.sleep(delay, token);
}

} // namespace

// Timing is tested on a ManualClock wherever possible: time moves only when a test calls advance,
// so due moments can be checked to the millisecond without waiting. Work on a SerialQueue runs on
// another thread, so the tests follow an advance with an empty sync, which returns once the queue
// has worked through what it was handed. Work for the main thread needs the event loop instead,
// hence processEvents and QTRY_COMPARE.
class TimeAndQueueTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void queueRunsWorkInOrderOnItsOwnThread()
    {
        SerialQueue queue(QStringLiteral("com.zorvik.test.order"));
        Trail trail;
        // Atomic because the queue's thread writes it and the test thread reads it.
        std::atomic<bool> offMain {true};
        for (int i = 0; i < 200; ++i)
            queue.async([&trail, &offMain, &queue, i] {
                if (!queue.isCurrent() || Main::isMainThread())
                    offMain = false;
                trail.add(QString::number(i));
            });
        // Acts as a barrier: on a serial queue this empty item runs after the 200 before it, so
        // the trail is complete. It also keeps the captured references valid until the last use.
        QVERIFY(queue.sync([] {}));
        QStringList expected;
        for (int i = 0; i < 200; ++i)
            expected.append(QString::number(i));
        QCOMPARE(trail.snapshot(), expected);
        QVERIFY(offMain);
        QCOMPARE(queue.label(), QStringLiteral("com.zorvik.test.order"));
    }

    void syncRefusesOnItsOwnThread()
    {
        SerialQueue queue(QStringLiteral("com.zorvik.test.sync"));
        std::optional<bool> nested;
        bool innerRan = false;
        // Waiting for its own thread would never end, so the inner call must return false without
        // running its work, while the outer one succeeds. The optional tells a refusal from an
        // inner call that never happened.
        QVERIFY(queue.sync([&] { nested = queue.sync([&] { innerRan = true; }); }));
        QCOMPARE(nested, std::optional<bool>(false));
        QVERIFY(!innerRan);
    }

    void timedItemsRunWhenDueInDueOrder()
    {
        ManualClock clock;
        SerialQueue queue(QStringLiteral("com.zorvik.test.timed"), clock);
        Trail trail;
        // Queued out of order on purpose: b is due at 500 ms, a at 250 ms, so the expected order
        // can only come from the due times.
        queue.after(500ms, [&] { trail.add(QStringLiteral("b")); });
        queue.after(250ms, [&] { trail.add(QStringLiteral("a")); });
        queue.after(10s, [&] { trail.add(QStringLiteral("c")); });

        // One millisecond short of the first item, which shows that nothing runs early.
        clock.advance(249ms);
        queue.sync([] {});
        QCOMPARE(trail.snapshot(), QStringList());

        clock.advance(1ms);
        queue.sync([] {});
        QCOMPARE(trail.snapshot(), QStringList {QStringLiteral("a")});

        // Reaches 250 + 9750 = 10000 ms in one step and passes both remaining items, which must
        // still run in due order.
        clock.advance(9750ms);
        queue.sync([] {});
        QCOMPARE(trail.snapshot(), (QStringList {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // Items that have run leave no timer behind on the clock.
        QCOMPARE(clock.pendingCount(), 0);
    }

    void cancelAndReplaceRunsOnlyTheReplacement()
    {
        ManualClock clock;
        SerialQueue queue(QStringLiteral("com.zorvik.test.replace"), clock);
        Trail trail;
        auto first = WorkItem::make([&] { trail.add(QStringLiteral("first")); });
        // Passing the item itself rather than a function leaves the test a handle to cancel it
        // with after it is queued.
        queue.after(1s, first);
        clock.advance(500ms);
        first->cancel();
        auto second = WorkItem::make([&] { trail.add(QStringLiteral("second")); });
        // Queued at 500 ms, so it is due at 1500 ms; the cancelled one was due at 1000 ms.
        queue.after(1s, second);

        clock.advance(600ms); // the first would have been due now
        queue.sync([] {});
        QCOMPARE(trail.snapshot(), QStringList());
        // The clock stood at 1100 ms and now reaches 1500 ms, exactly when the second item is due.
        clock.advance(400ms);
        queue.sync([] {});
        QCOMPARE(trail.snapshot(), QStringList {QStringLiteral("second")});
    }

    void destroyingAQueueRunsWhatIsQueuedAndDropsTimers()
    {
        ManualClock clock;
        Trail trail;
        {
            // The inner block ends the queue's life while the clock and the trail live on. The
            // short sleep makes it likely that the destructor meets unfinished work, which it has
            // to let finish.
            SerialQueue queue(QStringLiteral("com.zorvik.test.teardown"), clock);
            queue.async([&] {
                std::this_thread::sleep_for(20ms);
                trail.add(QStringLiteral("queued"));
            });
            queue.after(1s, [&] { trail.add(QStringLiteral("timer")); });
        }
        // Goes past the dropped timer's due time; a timer still registered would now add its label
        // or touch a destroyed queue.
        clock.advance(2s);
        QCoreApplication::processEvents();
        QCOMPARE(trail.snapshot(), QStringList {QStringLiteral("queued")});
    }

    void mainHopsKeepTheSendersOrder()
    {
        QStringList seen;
        // Off the main thread, run and post both have to go through the event loop, and mixing
        // them must not change the order. The list needs no lock because only the main thread
        // appends to it.
        std::thread worker([&] {
            for (int i = 0; i < 100; ++i) {
                if (i % 2)
                    Main::run([&seen, i] { seen.append(QString::number(i)); });
                else
                    Main::post([&seen, i] { seen.append(QString::number(i)); });
            }
        });
        // The main thread is blocked here while the worker sends, so Main::run must not wait for
        // its function to finish, or neither thread would go on.
        worker.join();
        QTRY_COMPARE(seen.size(), 100);
        for (int i = 0; i < 100; ++i)
            QCOMPARE(seen.at(i), QString::number(i));
    }

    void mainRunIsImmediateOnMainAndPostIsNot()
    {
        QStringList seen;
        // Posted first yet seen last: run calls its function directly when already on the main
        // thread, while post waits for the event loop, which doesn't turn before the QTRY_COMPARE.
        Main::post([&] { seen.append(QStringLiteral("posted")); });
        Main::run([&] { seen.append(QStringLiteral("ran")); });
        QCOMPARE(seen, QStringList {QStringLiteral("ran")});
        QTRY_COMPARE(seen, (QStringList {QStringLiteral("ran"), QStringLiteral("posted")}));
    }

    void manualClockRunsMainThreadChainsWithinOneAdvance()
    {
        ManualClock clock;
        QList<qint64> firedAt;
        const auto start = clock.now();
        auto ms = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count(); };
        // Each step schedules the next from inside its own call. The clock must stand at the
        // step's due time then, not at the end of the advance, or the times would drift. The
        // fourth call schedules nothing, so no timer outlives these locals.
        std::function<void()> step = [&] {
            firedAt.append(ms());
            if (firedAt.size() < 4)
                clock.schedule(250ms, Main::context(), step);
        };
        clock.schedule(250ms, Main::context(), step);
        // One advance covers the steps at 250, 500 and 750 ms, including those scheduled along the
        // way. The next is due at 1000 ms, so the clock stops at 900 with it pending.
        clock.advance(900ms);
        QCOMPARE(firedAt, (QList<qint64> {250, 500, 750}));
        QCOMPARE(ms(), 900);
        clock.advance(100ms);
        QCOMPARE(firedAt, (QList<qint64> {250, 500, 750, 1000}));
    }

    void manualClockCalendarFollowsAdvance()
    {
        // Advancing moves the calendar along with the time points: 25 hours after noon is 13:00
        // the next day. UTC keeps daylight saving out of the sum.
        ManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
        clock.advance(std::chrono::hours(25));
        QCOMPARE(clock.currentDateTime(), QDateTime(QDate(2026, 3, 2), QTime(13, 0), Qt::UTC));
    }

    void sleepResumesAfterTheDelayOrOnCancel()
    {
        ManualClock clock;
        std::optional<bool> full;
        sleeper(clock, 55s, CancelToken(), &full);
        clock.advance(54s);
        QCoreApplication::processEvents();
        QVERIFY(!full);
        // Reaches 55 s, and the sleeper resumes within the advance, with no event loop needed.
        clock.advance(1s);
        QCOMPARE(full, std::optional<bool>(true));

        CancelToken token;
        std::optional<bool> cut;
        sleeper(clock, 10s, token, &cut);
        // The sleeper holds a copy of the token, so copies have to share one cancelled state.
        token.cancel();
        QTRY_COMPARE(cut, std::optional<bool>(false));
        // Passes the original 10 s; the timer must not resume the coroutine a second time or turn
        // the answer into true.
        clock.advance(20s);
        QCOMPARE(cut, std::optional<bool>(false));

        std::optional<bool> already;
        sleeper(clock, 10s, token, &already); // a cancelled token never sleeps
        QCOMPARE(already, std::optional<bool>(false));
    }

    void sleepOnTheRealClockWaitsForRealTime()
    {
        std::optional<bool> done;
        sleeper(Clock::system(), 30ms, CancelToken(), &done);
        QVERIFY(!done);
        QTRY_COMPARE(done, std::optional<bool>(true));
    }

    // Beats fall on the multiples of the period, so polls of one period started at different moments meet there.
    void pollBeatsFallOnMultiplesOfThePeriod_data()
    {
        QTest::addColumn<qint64>("nowMicroseconds");
        QTest::addColumn<qint64>("periodMilliseconds");
        QTest::addColumn<qint64>("expectedMilliseconds");
        // 1400 ms is the second multiple of 700; the next beat is at 2100, not now.
        QTest::newRow("on a beat: a whole period") << qint64(1'400'000) << qint64(700) << qint64(700);
        // 699.7 ms remain until 2100 and are rounded up, so the wait doesn't end before the beat.
        QTest::newRow("just after a beat") << qint64(1'400'300) << qint64(700) << qint64(700);
        QTest::newRow("between beats") << qint64(1'000'000) << qint64(700) << qint64(400);
        // The beat at 1400 is 70 ms away, which is still far enough to be used.
        QTest::newRow("a tenth before a beat") << qint64(1'330'000) << qint64(700) << qint64(70);
        // Only 10 ms remain until 1400, so that beat counts as the one just served and the wait
        // goes to 2100: 2100 - 1390 = 710.
        QTest::newRow("just before a beat (fired early): the one after")
            << qint64(1'390'000) << qint64(700) << qint64(710);
        QTest::newRow("the 3 s polls") << qint64(10'500'000) << qint64(3000) << qint64(1500);
        // A zero period gives a zero wait instead of a division by zero.
        QTest::newRow("no period") << qint64(1'000'000) << qint64(0) << qint64(0);
    }
    void pollBeatsFallOnMultiplesOfThePeriod()
    {
        QFETCH(qint64, nowMicroseconds);
        QFETCH(qint64, periodMilliseconds);
        QFETCH(qint64, expectedMilliseconds);
        const Clock::TimePoint now {std::chrono::microseconds(nowMicroseconds)};
        QCOMPARE(PollBeat::untilNext(now, Clock::Duration(periodMilliseconds)).count(), expectedMilliseconds);
    }

    // Virtual time keeps its plain meaning: a beat is one period after the call.
    void pollBeatsOnAVirtualClockAreOnePeriodAway()
    {
        ManualClock clock;
        // Starts away from a multiple of 700, so the two rules differ: a multiple would fall 450
        // ms from here, one period 700 ms. The check after 699 ms tells them apart.
        clock.advance(250ms);
        int ran = 0;
        PollBeat::schedule(clock, 700ms, QCoreApplication::instance(), [&] { ++ran; });
        std::optional<bool> slept;
        // Captures nothing and takes all it needs as parameters. The lambda object is gone at the
        // end of this statement while the coroutine is still suspended, so captures would dangle;
        // parameters live in its frame.
        [](Clock& clock, std::optional<bool>* result) -> QCoro::Task<> {
            *result = co_await PollBeat::sleep(clock, 700ms);
        }(clock, &slept);
        clock.advance(699ms);
        QCOMPARE(ran, 0);
        QVERIFY(!slept);
        clock.advance(1ms);
        QCOMPARE(ran, 1);
        QCOMPARE(slept, std::optional<bool>(true));
    }

    void secondsConvertSafely_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("millis");
        QTest::newRow("quarter") << 0.25 << qint64(250);
        // 0.7 has no exact binary form, yet the result has to be exactly 700.
        QTest::newRow("grace") << 0.7 << qint64(700);
        QTest::newRow("negative") << -1.0 << qint64(0);
        // Converting NaN or an infinity to an integer is undefined in C++, so both need a fixed
        // answer: zero here, and a finite cap of 1'000'000'000'000 ms for infinity.
        QTest::newRow("nan") << std::nan("") << qint64(0);
        QTest::newRow("infinite") << HUGE_VAL << qint64(1'000'000'000'000);
    }
    void secondsConvertSafely()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, millis);
        QCOMPARE(Clock::seconds(seconds).count(), millis);
    }
};

// Runs the tests under a QCoreApplication, which the posted functions and the poll beat's context
// object need, but without a display.
QTEST_GUILESS_MAIN(TimeAndQueueTests)
#include "TimeAndQueueTests.moc"
