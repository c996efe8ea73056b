// SPDX-License-Identifier: Apache-2.0

#include "Support/App/FakeCodeSeal.h"
#include "ZorvikApp/BundleSeal.h"
#include "ZorvikApp/linux/UnsignedCodeSeal.h"
#include "ZorvikKit/ManualClock.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using Verdict = CodeSeal::Verdict;

// Drives BundleSeal with a code seal that holds its verdict back until the test calls decide(),
// and with a manual clock, so the five-second limit passes without real waiting. Constructing a
// BundleSeal is enough to start the check, which runs on another thread; that is why results are
// polled with the QTRY macros. verdict() reads what has landed so far, while landed() returns a
// task that ends with the verdict or, at the limit, with nullopt.
class BundleSealTests : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksOnceOffTheMainThread()
    {
        auto codeSeal = std::make_shared<FakeCodeSeal>();
        BundleSeal seal(codeSeal, QStringLiteral("/opt/zorvik"));
        // Here nullopt means not known yet, which callers must keep apart from Verdict::fail.
        QCOMPARE(seal.verdict(), std::nullopt);
        QTRY_COMPARE(codeSeal->checkedPaths(), QStringList {QStringLiteral("/opt/zorvik")});
        QVERIFY(codeSeal->checkThreads().front() != std::this_thread::get_id());
        codeSeal->decide(Verdict::fail);
        QTRY_COMPARE(seal.verdict(), std::optional(Verdict::fail));
        QCOMPARE(codeSeal->checkedPaths().size(), 1);
    }

    // A slow check keeps the awaiting thread's event loop running and ends the wait at the limit with no
    // verdict; it is never taken for a failed one.
    void aSlowCheckIsAwaitedWithoutBlocking()
    {
        auto codeSeal = std::make_shared<FakeCodeSeal>();
        ManualClock clock;
        BundleSeal seal(codeSeal, QStringLiteral("/opt/zorvik"));
        auto waiting = seal.landed(clock, 5s);
        bool loopRan = false;
        QTimer::singleShot(0, this, [&] { loopRan = true; });
        QTRY_VERIFY(loopRan);
        clock.advance(4999ms);
        // At 4999 ms of 5000 the wait still holds, and one more millisecond ends it.
        QVERIFY(!waiting.isReady());
        clock.advance(1ms);
        QTRY_VERIFY(waiting.isReady());
        QCOMPARE(QCoro::waitFor(waiting), std::nullopt);

        // Running into the limit ended only the wait, so a verdict decided afterwards still lands.
        codeSeal->decide(Verdict::pass);
        QTRY_COMPARE(seal.verdict(), std::optional(Verdict::pass));
        // Once landed, every later waiter passes at once, without a timer.
        auto later = seal.landed(clock, 5s);
        QVERIFY(later.isReady());
        QCOMPARE(QCoro::waitFor(later), std::optional(Verdict::pass));
        QCOMPARE(clock.pendingCount(), 0);
    }

    void everyWaiterWakesWhenTheVerdictLands()
    {
        auto codeSeal = std::make_shared<FakeCodeSeal>();
        ManualClock clock;
        BundleSeal seal(codeSeal, QStringLiteral("/opt/zorvik"));
        auto first = seal.landed(clock, 5s);
        auto second = seal.landed(clock, 5s);
        QVERIFY(!first.isReady() && !second.isReady());
        codeSeal->decide(Verdict::fail);
        QTRY_VERIFY(first.isReady() && second.isReady());
        QCOMPARE(QCoro::waitFor(first), std::optional(Verdict::fail));
        QCOMPARE(QCoro::waitFor(second), std::optional(Verdict::fail));
        // Both waits ended before their limit, so their timers must be gone from the clock.
        QCOMPARE(clock.pendingCount(), 0);
    }

    void theSealOutlivesNothingItNeeds()
    {
        auto codeSeal = std::make_shared<FakeCodeSeal>();
        {
            BundleSeal seal(codeSeal, QStringLiteral("/opt/zorvik"));
        }
        QTRY_COMPARE(codeSeal->checkedPaths().size(), 1);
        codeSeal->decide(Verdict::pass); // the check finishes after the seal is gone
        // One reference is the test's own, so the finished check has let go of its share.
        QTRY_COMPARE(codeSeal.use_count(), 1);
    }

    void linuxBuildsAreUnsigned()
    {
        auto codeSeal = std::make_shared<UnsignedCodeSeal>();
        QVERIFY(!codeSeal->isSignedDistribution());
        ManualClock clock;
        BundleSeal seal(codeSeal, QStringLiteral("/usr/share/zorvik"));
        // No decide() is needed here, and the result is a verdict of its own, neither pass nor
        // fail.
        QCOMPARE(QCoro::waitFor(seal.landed(clock, 5s)), std::optional(Verdict::unsignedBuild));
    }
};

QTEST_GUILESS_MAIN(BundleSealTests)
#include "BundleSealTests.moc"
